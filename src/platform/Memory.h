#pragma once

#include <cstdint>

// How many more bytes this process can be given and actually fill, as far as
// the system tells; UINT64_MAX when it tells nothing. Each system's form
// says what it measures:
//   Linux    the least of the headroom of the process's memory cgroup and of
//            every cgroup above it (v2 memory.max less memory.current, v1
//            memory.limit_in_bytes less memory.usage_in_bytes; file cache
//            the kernel can reclaim counts as free), MemAvailable plus free
//            swap, and the room left under RLIMIT_AS and RLIMIT_DATA;
//   Windows  the commit the system can still grant (available physical
//            memory and page file), the address space left, and the room
//            under a job object's process and job memory limits;
//   POSIX    the address-space and data limits (getrlimit) themselves, as
//            what is used of them cannot be told portably.
//
// NOTE: Linux grants allocations it may not be able to fill, and a process
// that fills more than it can be given is killed without a word. Asking
// before a picture-sized allocation lets the program refuse such a picture
// with its own line instead.
uint64_t AvailableMemory();
