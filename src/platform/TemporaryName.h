#pragma once

#include <cstddef>

// The names a replacement is written under before it replaces its target:
// the target's name, a dot, eight hexadecimal digits and ".tmp", in the
// target's own folder, so that the move over it stays on one file system.
constexpr size_t kTemporarySuffixBytes = sizeof(".01234567.tmp");
// How many names are tried before the new file counts as one that cannot
// be made.
constexpr int kTemporaryAttempts = 100;

// Writes the name for serial into name, a buffer of the target's length plus
// kTemporarySuffixBytes.
void TemporaryName(const char* target, unsigned serial, char* name);
