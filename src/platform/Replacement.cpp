/*
 * Finds a free temporary name beside a target, and removes or releases what a replacement holds.
 */
#include "platform/Files.h"
#include "platform/TemporaryName.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int CreateBeside(const char* target, char* name, unsigned seed, int (*create)(const char* name))
{
    constexpr int kAttempts = 100;
    // Set from seed at the first call only; later calls go on from the last number tried.
    static unsigned serial = seed * 2654435761u;
    const size_t length = std::strlen(target);
    std::memcpy(name, target, length);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::snprintf(name + length, kTemporarySuffixBytes, ".%08x.tmp", serial++);
        const int fd = create(name);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void AbandonReplacement(const Replacement& names)
{
    // Null means target itself was written in place, and it must stay.
    if (names.temporary != nullptr)
        std::remove(names.temporary);
}

void ReleaseReplacement(Replacement& names)
{
    delete[] names.target;
    delete[] names.temporary;
    names = Replacement{};
}
