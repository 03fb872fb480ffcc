#include "platform/NamelessFile.h"

#include <cerrno>

// NOTE: POSIX has no nameless files; every new file is made under a
// temporary name instead.
int OpenNameless(const char*, unsigned)
{
    errno = ENOTSUP;
    return -1;
}

int NameNameless(int, const char*)
{
    errno = ENOTSUP;
    return -1;
}

void StartWriteBack(int) {}
