#include "support/Limits.h"

#include "support/Child.h"

#include <cstdlib>

bool AddressSpaceCanBeLimited()
{
    static const bool can = RunInChild([] {
        constexpr rlim_t kLimit = rlim_t(1) << 40;
        const struct rlimit limit = {kLimit, kLimit};
        struct rlimit seen {};
        const bool held = setrlimit(RLIMIT_AS, &limit) == 0 && getrlimit(RLIMIT_AS, &seen) == 0 &&
                          seen.rlim_cur == kLimit;
        std::_Exit(held ? 0 : 1);
    }).status == 0;
    return can;
}
