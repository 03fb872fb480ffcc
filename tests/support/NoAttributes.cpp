// Loaded before the C library (LD_PRELOAD), it makes every file keep no
// extended attributes, as a FUSE file system without the calls (vfat,
// exfat) does: listing them fails with ENOTSUP.

#include <cerrno>
#include <sys/types.h>

extern "C" ssize_t llistxattr(const char*, char*, size_t)
{
    errno = ENOTSUP;
    return -1;
}

extern "C" ssize_t flistxattr(int, char*, size_t)
{
    errno = ENOTSUP;
    return -1;
}
