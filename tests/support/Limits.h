#pragma once

#include <cstdint>

// Memory limits are tried in forked child processes, so only where there is
// fork.
#if !defined(_WIN32)
// The address space this process uses now.
uint64_t MemoryInUse();

// Limits this process to what it uses now and moreBytes more of address
// space (RLIMIT_AS). Meant for a child process. Returns the limit.
uint64_t LimitMemory(uint64_t moreBytes);

// Why such a limit cannot be tried here, or null when it can: the address
// sanitizer needs the whole address space, and an emulator such as qemu-user
// keeps limits on the address space for itself (tried in a child).
const char* WhyMemoryCannotBeLimited();
#endif

#if defined(__linux__)
// Pins this process to the first count of the CPUs it may run on, or to all
// of them where it may run on fewer. Meant for a child process; ends it with
// status 125 when it cannot.
void PinToFirstCpus(int count);
#endif
