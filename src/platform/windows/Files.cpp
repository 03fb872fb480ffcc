#include "platform/Files.h"

#include <sys/stat.h>
#include <sys/types.h>

// NOTE: the Windows C runtimes give a stream a buffer of 4096 bytes
// (_INTERNAL_BUFSIZ), whatever the file.
uint64_t StreamBufferBytes(FILE*)
{
    return 4096;
}

// 64-bit sizes and positions: a picture's file can reach 17 GB (65535 x
// 65535 pixels of 4 bytes).
bool BytesLeftInFile(FILE* file, uint64_t& left)
{
    struct _stat64 status;
    if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
        return false;
    const __int64 position = _ftelli64(file);
    if (position < 0)
        return false;
    left = status.st_size > position ? static_cast<uint64_t>(status.st_size - position) : 0;
    return true;
}

// NOTE: the C runtime's stream writes a large piece to the file at once, so
// the pieces take a call each.
bool WriteGathered(FILE* file, const BytePiece* pieces, size_t count)
{
    for (size_t k = 0; k < count; ++k) {
        if (std::fwrite(pieces[k].bytes, 1, pieces[k].length, file) != pieces[k].length)
            return false;
    }
    return true;
}

// NOTE: Windows' file systems do no work of their own at a file's last close
// that is worth a thread, so nothing is kept.
bool CloseKeepingFile(FILE* file, int& kept)
{
    kept = kNoKeptFile;
    return std::fclose(file) == 0;
}

// Nothing is ever kept here to close.
void CloseKept(int) {}
