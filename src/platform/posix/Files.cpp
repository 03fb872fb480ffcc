#include "platform/Files.h"

#include <algorithm>
#include <cstdint>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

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

bool WriteGathered(FILE* file, const BytePiece* pieces, size_t count)
{
    if (std::fflush(file) != 0)
        return false;
    const int fd = fileno(file);
    // The fewest pieces a call takes on any POSIX system (_XOPEN_IOV_MAX).
    constexpr size_t kPiecesACall = 16;
    iovec vectors[kPiecesACall];
    // The first piece not yet written in full, and how much of it is.
    size_t first = 0;
    size_t firstDone = 0;
    while (true) {
        while (first < count && firstDone == pieces[first].length) {
            ++first;
            firstDone = 0;
        }
        if (first == count)
            break;
        size_t n = 0;
        for (; n < kPiecesACall && first + n < count; ++n) {
            const BytePiece& piece = pieces[first + n];
            const size_t skip = n == 0 ? firstDone : 0;
            vectors[n].iov_base = const_cast<uint8_t*>(static_cast<const uint8_t*>(piece.bytes) + skip);
            vectors[n].iov_len = piece.length - skip;
        }
        // The first piece has bytes left, so a call that writes none failed.
        const ssize_t done = writev(fd, vectors, static_cast<int>(n));
        if (done <= 0)
            return false;
        // A call may write less than it was given; the rest goes again.
        for (size_t left = static_cast<size_t>(done); left > 0;) {
            const size_t taken = std::min(left, pieces[first].length - firstDone);
            firstDone += taken;
            left -= taken;
            if (firstDone == pieces[first].length) {
                ++first;
                firstDone = 0;
            }
        }
    }
    // NOTE: the stream counts the position it has written to itself; it is
    // told where the file now ends, so that its position stays the file's.
    // A file with no position (a pipe) has nothing to tell.
    const off_t end = lseek(fd, 0, SEEK_CUR);
    return end < 0 || fseeko(file, end, SEEK_SET) == 0;
}

bool CloseKeepingFile(FILE* file, int& kept)
{
    kept = dup(fileno(file));
    if (kept < 0)
        kept = kNoKeptFile;
    return std::fclose(file) == 0;
}

void CloseKept(int kept)
{
    close(kept);
}
