#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

// The names a replacement is written under before it replaces its target:
// the target's name, a dot, eight hexadecimal digits and ".tmp", in the
// target's own folder, so that the move over it stays on one file system.
constexpr size_t kTemporarySuffixBytes = sizeof(".01234567.tmp");

// The most names tried before the folder counts as full of them.
constexpr int kTemporaryAttempts = 100;

// Makes a file under the first such name that no file has, into name (a
// buffer of the target's length plus kTemporarySuffixBytes): create(name)
// makes it exclusively and returns a descriptor (0 included) or another
// value of 0 or more for success, or -1 with errno set. The names follow
// from seed (the process's number) alone, so the same seed tries the same
// names. Returns what create returned, or -1 when a name was refused for
// another reason than being taken, or every name was taken; name is then
// the empty string, so that nobody takes the last name tried for the
// process's own.
template <typename Create>
int CreateBeside(const char* target, char* name, unsigned seed, Create create)
{
    const unsigned first = seed * 2654435761u;
    const size_t length = std::strlen(target);
    std::memcpy(name, target, length);
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        std::snprintf(name + length, kTemporarySuffixBytes, ".%08x.tmp", first + static_cast<unsigned>(attempt));
        const int made = create(static_cast<const char*>(name));
        if (made >= 0)
            return made;
        if (errno != EEXIST)
            break;
    }
    name[0] = '\0';
    return -1;
}
