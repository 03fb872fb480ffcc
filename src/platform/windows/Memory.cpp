#include "platform/Memory.h"
#include "platform/Headroom.h"

#include <algorithm>
#include <windows.h>
#include <psapi.h>

namespace {

// The room under the memory limits of the job object the process runs in,
// if any.
//
// NOTE: Windows tells a job's limit but not what the job as a whole has
// committed; what this process has committed stands for it, which is exact
// for a job made to run the program alone.
uint64_t JobHeadroom()
{
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job = {};
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job, nullptr))
        return UINT64_MAX;
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
        return UINT64_MAX;
    const uint64_t committed = counters.PrivateUsage;
    uint64_t least = UINT64_MAX;
    if (job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY)
        least = std::min<uint64_t>(least, Headroom(job.ProcessMemoryLimit, committed));
    if (job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_JOB_MEMORY)
        least = std::min<uint64_t>(least, Headroom(job.JobMemoryLimit, committed));
    return least;
}

}  // namespace

// NOTE: Windows commits every allocation against its physical memory and
// page file together, and refuses what they cannot hold: ullAvailPageFile is
// what is left of that commit (the physical memory and the page file
// together, so the physical memory is not added again).
uint64_t AvailableMemory()
{
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    uint64_t least = UINT64_MAX;
    if (GlobalMemoryStatusEx(&status))
        least = std::min<uint64_t>(status.ullAvailPageFile, status.ullAvailVirtual);
    return std::min(least, JobHeadroom());
}
