/*
 * Finds the mapping that holds an address in /proc/self/smaps and looks for one word among its
 * flags. Before the first answer, a mapping made and advised here shows whether the flag is
 * reported at all, so that false means not advised rather than not told. Outside Linux the answer
 * is always empty.
 */
#include "support/Pages.h"

#if defined(__linux__)

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>

namespace {

// The VmFlags of the mapping that holds address, or nothing.
std::optional<std::string> FlagsOf(uintptr_t address)
{
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        // A mapping's first line starts with its range, low-high.
        std::istringstream fields(line);
        unsigned long long low = 0;
        unsigned long long high = 0;
        char dash = 0;
        // A field line such as "AnonHugePages:" starts with a hex digit too, so only a number, a
        // dash and a second number mark a new range.
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            (fields >> std::hex >> low >> dash >> high) && dash == '-') {
            inside = low <= address && address < high;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8);
        }
    }
    return std::nullopt;
}

bool HasHugePageAdvice(const std::optional<std::string>& flags)
{
    std::istringstream words(flags.value_or(""));
    for (std::string word; words >> word;)
        if (word == "hg")
            return true;
    return false;
}

}  // namespace

std::optional<bool> AdvisedForHugePages(const void* address)
{
    static const bool tells = [] {
        constexpr size_t kBytes = size_t(4) << 20;
        void* probe = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (probe == MAP_FAILED)
            return false;
        const bool advised = madvise(probe, kBytes, MADV_HUGEPAGE) == 0 &&
                             HasHugePageAdvice(FlagsOf(reinterpret_cast<uintptr_t>(probe)));
        munmap(probe, kBytes);
        return advised;
    }();
    if (!tells)
        return std::nullopt;
    // Past the probe, an address in no listed mapping gives false, not nothing, as missing flags
    // are read as no words.
    return HasHugePageAdvice(FlagsOf(reinterpret_cast<uintptr_t>(address)));
}

#else

std::optional<bool> AdvisedForHugePages(const void*)
{
    return std::nullopt;
}

#endif
