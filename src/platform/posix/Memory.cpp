#include "platform/Memory.h"

#include <algorithm>
#include <sys/resource.h>

// NOTE: POSIX tells a process its limits but not how much of them it uses,
// so the limits themselves are the bound: a picture larger than the whole
// address space or data segment allowed is refused before it is allocated.
uint64_t AvailableMemory()
{
    uint64_t least = UINT64_MAX;
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit;
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            least = std::min<uint64_t>(least, limit.rlim_cur);
    }
    return least;
}
