#pragma once

#include <cstdint>

// How many more bytes this process can be given and actually fill, as far as
// the machine tells: the least of
//   - the headroom of its memory cgroup and of every cgroup above it (v2
//     memory.max less memory.current, v1 memory.limit_in_bytes less
//     memory.usage_in_bytes; file cache that the kernel can reclaim counts
//     as free),
//   - the kernel's MemAvailable plus free swap,
//   - the room left under RLIMIT_AS and RLIMIT_DATA.
// A source the process cannot read sets no bound.
//
// NOTE: Linux grants allocations it may not be able to fill, and a process
// that fills more than it can be given is killed without a word. Asking
// before a picture-sized allocation lets the program refuse such a picture
// with its own line instead.
uint64_t AvailableMemory();
