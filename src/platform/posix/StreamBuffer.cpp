#include "platform/Files.h"

#include <sys/stat.h>

// NOTE: the BSD C libraries, macOS's among them, give a stream a buffer of
// the file's st_blksize.
uint64_t StreamBufferBytes(FILE* file)
{
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && status.st_blksize > 0)
        return static_cast<uint64_t>(status.st_blksize);
    return BUFSIZ;
}
