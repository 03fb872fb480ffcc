#pragma once

#include <cstdint>

// What LimitMemory counts as used now: the address space in use on POSIX
// systems, the private commit on Windows.
uint64_t MemoryInUse();

// Limits this process to what it uses now and moreBytes more: its address
// space (RLIMIT_AS) on POSIX systems, the process memory of a job object on
// Windows. Meant for a child process. Returns the limit.
uint64_t LimitMemory(uint64_t moreBytes);

// Whether such a limit takes effect here and is told to the process: an
// emulator such as qemu-user keeps limits on the address space for itself,
// and Wine keeps no job memory limits. Tried in a child.
bool MemoryCanBeLimited();
