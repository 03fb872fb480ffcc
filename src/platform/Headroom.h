#pragma once

#include <cstdint>

// The room a limit leaves when used of it is taken: none once used reaches
// it, as a process may use more than a limit set after it began.
constexpr uint64_t Headroom(uint64_t limit, uint64_t used)
{
    return limit > used ? limit - used : 0;
}
