#pragma once

#include <sys/resource.h>

// Whether a limit on the address space takes effect in this process: an
// emulator such as qemu-user keeps such limits for itself and lets them
// pass unseen. Tried in a child, so that the test keeps its own space.
bool AddressSpaceCanBeLimited();
