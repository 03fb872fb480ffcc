/*
 * Measures this process's address space, caps it and narrows its CPUs. LimitMemory builds on
 * MemoryInUse, and WhyMemoryCannotBeLimited tries LimitMemory in a child, so the caller's own
 * limit stays as it was.
 */
#include "support/Limits.h"

#if !defined(_WIN32)
#include "support/Child.h"

#include <cstdlib>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

uint64_t MemoryInUse()
{
    size_t pages = 0;
    // The first number in statm is the whole address space in pages: 1000 pages of 4096 bytes give
    // 4096000.
    std::ifstream("/proc/self/statm") >> pages;
    return uint64_t(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

uint64_t LimitMemory(uint64_t moreBytes)
{
    const uint64_t bytes = MemoryInUse() + moreBytes;
    // Soft and hard limit are equal, so an unprivileged process cannot raise it again.
    const struct rlimit limit = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(125);
    return bytes;
}

const char* WhyMemoryCannotBeLimited()
{
#if defined(__SANITIZE_ADDRESS__)
    return "the address sanitizer needs the whole address space";
#endif
    static const bool can = RunInChild([] {
        constexpr uint64_t kMore = uint64_t(1) << 30;
        LimitMemory(kMore);
        struct rlimit told {};
        const bool set = getrlimit(RLIMIT_AS, &told) == 0 && told.rlim_cur != RLIM_INFINITY;
        // The limit read back must be what was in use plus 1 GiB; the test accepts 1 GiB up to,
        // not including, 5 GiB.
        std::_Exit(set && told.rlim_cur >= kMore && told.rlim_cur < kMore + (uint64_t(1) << 32) ? 0 : 1);
    }).status == 0;
    return can ? nullptr : "a memory limit does not take effect here: qemu-user keeps it for itself";
}
#endif

#if defined(__linux__)
#include <sched.h>

void PinToFirstCpus(int count)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        std::_Exit(125);
    cpu_set_t set;
    CPU_ZERO(&set);
    // With CPUs 2, 3 and 6 allowed, a count of 2 picks 2 and 3.
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&set) < count; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            CPU_SET(cpu, &set);
    }
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        std::_Exit(125);
}
#endif
