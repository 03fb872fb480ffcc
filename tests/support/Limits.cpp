#include "support/Limits.h"

#include "support/Child.h"

#include <cstdlib>
#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// The limit LimitMemory set, as the process is told it; 0 when none.
uint64_t ToldLimit()
{
#if defined(_WIN32)
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job = {};
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job, nullptr) ||
        !(job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY))
        return 0;
    return job.ProcessMemoryLimit;
#else
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return limit.rlim_cur;
#endif
}

}  // namespace

uint64_t MemoryInUse()
{
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    return counters.PrivateUsage;
#else
    size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return uint64_t(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
#endif
}

uint64_t LimitMemory(uint64_t moreBytes)
{
    const uint64_t bytes = MemoryInUse() + moreBytes;
#if defined(_WIN32)
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit = {};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limit.ProcessMemoryLimit = static_cast<SIZE_T>(bytes);
    if (job == nullptr || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof limit) ||
        !AssignProcessToJobObject(job, GetCurrentProcess()))
        std::_Exit(125);
#else
    const struct rlimit limit = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(125);
#endif
    return bytes;
}

bool MemoryCanBeLimited()
{
    static const bool can = RunInChild([] {
        constexpr uint64_t kMore = uint64_t(1) << 30;
        LimitMemory(kMore);
        const uint64_t told = ToldLimit();
        std::_Exit(told >= kMore && told < kMore + (uint64_t(1) << 32) ? 0 : 1);
    }).status == 0;
    return can;
}
