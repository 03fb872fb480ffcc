#include "platform/Files.h"
#include "platform/TemporaryName.h"

#include <cstdio>
#include <cstring>

void TemporaryName(const char* target, unsigned serial, char* name)
{
    const size_t length = std::strlen(target);
    std::memcpy(name, target, length);
    std::snprintf(name + length, kTemporarySuffixBytes, ".%08x.tmp", serial);
}

void AbandonReplacement(const Replacement& names)
{
    if (names.temporary != nullptr)
        std::remove(names.temporary);
}

void ReleaseReplacement(Replacement& names)
{
    delete[] names.target;
    delete[] names.temporary;
    names = Replacement{};
}
