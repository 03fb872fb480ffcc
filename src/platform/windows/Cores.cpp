/*
 * Counts the set bits of the process's affinity mask: 0b1011 gives 3.
 */
#include "platform/Cores.h"

#include <bitset>
#include <windows.h>

unsigned UsableCores()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    // The mask can be 0 when the process's threads span processor groups.
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
        return 1;
    return static_cast<unsigned>(std::bitset<sizeof process * 8>(process).count());
}
