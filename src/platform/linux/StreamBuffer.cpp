#include "platform/Files.h"

#include <sys/stat.h>

// NOTE: glibc gives a stream a buffer of the file's st_blksize, but at most
// BUFSIZ.
uint64_t StreamBufferBytes(FILE* file)
{
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && status.st_blksize > 0 && status.st_blksize < BUFSIZ)
        return static_cast<uint64_t>(status.st_blksize);
    return BUFSIZ;
}
