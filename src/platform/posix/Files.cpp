#include "platform/Files.h"

#include <sys/stat.h>

// NOTE: the C libraries give a stream a buffer of the file's st_blksize;
// glibc's is at most BUFSIZ.
uint64_t StreamBufferBytes(FILE* file)
{
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || status.st_blksize <= 0)
        return BUFSIZ;
#ifdef __GLIBC__
    if (status.st_blksize >= BUFSIZ)
        return BUFSIZ;
#endif
    return static_cast<uint64_t>(status.st_blksize);
}

bool BytesLeftInFile(FILE* file, uint64_t& left)
{
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const off_t position = ftello(file);
    if (position < 0)
        return false;
    // A seek may have gone past the end; nothing is left then.
    left = status.st_size > position ? static_cast<uint64_t>(status.st_size - position) : 0;
    return true;
}
