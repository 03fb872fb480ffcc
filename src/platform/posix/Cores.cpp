#include "platform/Cores.h"

#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#endif

unsigned UsableCores()
{
#ifdef __linux__
    // NOTE: the cores a process is pinned to (taskset, a container's cpuset)
    // are fewer than the machine's; threads beyond them only take turns.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}
