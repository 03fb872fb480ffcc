#pragma once

#include <cstddef>

// The names a replacement is written under before it replaces its target:
// the target's name, a dot, eight hexadecimal digits and ".tmp", in the
// target's own folder, so that the move over it stays on one file system.
constexpr size_t kTemporarySuffixBytes = sizeof(".01234567.tmp");

// Makes a new file under the first such name that no file has, into name (a
// buffer of the target's length plus kTemporarySuffixBytes): create(name)
// makes the file exclusively and returns its descriptor, or -1 with errno
// set. The names follow from seed (the process's number) on. Returns the
// descriptor, or -1 when a name was refused for another reason than being
// taken, or 100 names were taken.
int CreateBeside(const char* target, char* name, unsigned seed, int (*create)(const char* name));
