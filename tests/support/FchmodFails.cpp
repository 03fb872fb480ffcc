// Loaded before the C library (LD_PRELOAD), it makes every fchmod fail as a
// file system that cannot set bits does (FUSE vfat): with ENOSYS.

#include <cerrno>
#include <sys/stat.h>

extern "C" int fchmod(int, mode_t)
{
    errno = ENOSYS;
    return -1;
}
