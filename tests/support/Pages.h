#pragma once

#include <optional>

// Whether the memory at address lies in a mapping advised for huge pages, as
// Linux's /proc/self/smaps tells (the "hg" flag); nothing where the system
// does not tell: not Linux, or an emulator's smaps without the advice, as
// qemu-user's is (tried once on a mapping advised here).
std::optional<bool> AdvisedForHugePages(const void* address);
