#include "platform/Files.h"
#include "platform/TemporaryName.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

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

namespace {

// The most links followed before a path counts as a loop, as Linux's own.
constexpr int kMostLinks = 40;

// A heap copy of the first length bytes of text, NUL-terminated; null when
// it cannot be allocated.
char* CopyOf(const char* text, size_t length)
{
    char* copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

// The file a write to path reaches: path, or where its chain of symbolic
// links ends (which need not exist yet). Null for a loop, an unreadable link
// or an allocation that failed.
char* LinkedFile(const char* path)
{
    char* current = CopyOf(path, std::strlen(path));
    for (int links = 0; current != nullptr; ++links) {
        struct stat status;
        if (lstat(current, &status) != 0 || !S_ISLNK(status.st_mode))
            return current;
        // A link names its target relative to its own folder.
        const char* slash = std::strrchr(current, '/');
        const size_t folder = slash != nullptr ? size_t(slash - current) + 1 : 0;
        const size_t room = static_cast<size_t>(status.st_size) + 1;
        char* next = links < kMostLinks ? new (std::nothrow) char[folder + room] : nullptr;
        const ssize_t length = next != nullptr ? readlink(current, next + folder, room) : -1;
        if (length < 0 || static_cast<size_t>(length) >= room) {
            delete[] next;
            delete[] current;
            return nullptr;
        }
        // An absolute target stands alone.
        char* target = next + folder;
        target[length] = '\0';
        if (target[0] == '/')
            std::memmove(next, target, static_cast<size_t>(length) + 1);
        else
            std::memcpy(next, current, folder);
        delete[] current;
        current = next;
    }
    return nullptr;
}

}  // namespace

FILE* OpenReplacement(const char* path, Replacement& names)
{
    names = Replacement{};
    names.target = LinkedFile(path);
    if (names.target == nullptr)
        return nullptr;
    struct stat status;
    const bool exists = stat(names.target, &status) == 0;
    // NOTE: a device or a FIFO cannot be replaced by a file: writing it in
    // place is what its owner set it there for.
    if (exists && !S_ISREG(status.st_mode))
        return S_ISDIR(status.st_mode) ? nullptr : std::fopen(names.target, "wb");
    // A file this process could not write in place is not replaced either.
    if (exists && access(names.target, W_OK) != 0)
        return nullptr;
    const size_t length = std::strlen(names.target);
    names.temporary = new (std::nothrow) char[length + kTemporarySuffixBytes];
    if (names.temporary == nullptr)
        return nullptr;
    // The new file is made only by this open, so no name of another file
    // is ever taken; a name in use is passed over.
    const int fd = CreateBeside(names.target, names.temporary, static_cast<unsigned>(getpid()), [](const char* name) {
        return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    });
    if (fd < 0)
        return nullptr;
    // The replacement keeps the file's permission bits; a new file has the
    // usual ones, 0666 less the umask, from the open.
    if (exists)
        fchmod(fd, status.st_mode & 07777);
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        unlink(names.temporary);
    }
    return file;
}

bool CommitReplacement(const Replacement& names, int& kept)
{
    kept = kNoKeptFile;
    if (names.temporary == nullptr)
        return true;
    // A target that cannot be opened (there is none yet) is not kept.
    kept = open(names.target, O_RDONLY | O_CLOEXEC);
    if (kept < 0)
        kept = kNoKeptFile;
    return std::rename(names.temporary, names.target) == 0;
}

void CloseKept(int kept)
{
    close(kept);
}
