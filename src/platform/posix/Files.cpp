#include "platform/Files.h"
#include "platform/Attributes.h"
#include "platform/NamelessFile.h"
#include "platform/StopSignals.h"
#include "platform/TemporaryName.h"

#include <algorithm>
#include <csignal>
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

// Whether a link (its status) in folder may be followed: where others may
// plant links (a sticky folder anyone may write), only one of this
// process's user or of the folder's owner is; anywhere else, any. This is
// the rule Linux keeps with fs.protected_symlinks, kept here whatever that
// setting says, so that a link planted in a shared folder never leads a
// write to a file of the user who runs the program.
bool MayFollow(const char* folder, const struct stat& link)
{
    if (link.st_uid == geteuid())
        return true;
    struct stat status;
    if (stat(folder[0] != '\0' ? folder : ".", &status) != 0)
        return false;
    constexpr mode_t kShared = S_ISVTX | S_IWOTH;
    return (status.st_mode & kShared) != kShared || status.st_uid == link.st_uid;
}

// done and the next part of a path, the first length bytes of part, as one
// heap path; null when it cannot be allocated.
char* Joined(const char* done, const char* part, size_t length)
{
    const size_t head = std::strlen(done);
    const bool slash = head > 0 && done[head - 1] != '/';
    char* joined = new (std::nothrow) char[head + slash + length + 1];
    if (joined != nullptr) {
        std::memcpy(joined, done, head);
        if (slash)
            joined[head] = '/';
        std::memcpy(joined + head + slash, part, length);
        joined[head + slash + length] = '\0';
    }
    return joined;
}

// The target of the link at path (its status), followed by rest, as one
// heap path; null when the link cannot be read or the path allocated.
char* TargetThen(const char* path, const struct stat& link, const char* rest)
{
    const size_t room = static_cast<size_t>(link.st_size) + 1;
    const size_t tail = std::strlen(rest);
    char* target = new (std::nothrow) char[room + tail];
    const ssize_t length = target != nullptr ? readlink(path, target, room) : -1;
    if (length < 0 || static_cast<size_t>(length) >= room) {
        delete[] target;
        return nullptr;
    }
    std::memcpy(target + length, rest, tail + 1);
    return target;
}

// The path of the file a write to path reaches, with every symbolic link on
// the way followed: its folders and the file itself (which need not exist
// yet). Null for a link that may not be followed (MayFollow), a loop, an
// unreadable link, a path that ends in a slash (a folder's, though the part
// before it be a file or nothing yet) or an allocation that failed.
//
// NOTE: the walk goes a part at a time, as the kernel's own does, so that
// each link is judged in the folder that holds it. An open that follows
// would not say which links it crossed nor whose they were, and cannot
// reach the target of a dangling one, which a new file is made at.
char* PathPastLinks(const char* path)
{
    const bool absolute = path[0] == '/';
    char* done = CopyOf("/", absolute ? 1 : 0);
    char* rest = CopyOf(path, std::strlen(path));
    for (int links = 0; done != nullptr && rest != nullptr;) {
        const char* part = rest + std::strspn(rest, "/");
        if (*part == '\0')
            break;
        const char* after = part + std::strcspn(part, "/");
        char* next = Joined(done, part, size_t(after - part));
        struct stat status;
        if (next == nullptr || lstat(next, &status) != 0 || !S_ISLNK(status.st_mode)) {
            // A part that is no link, or is not there (nor then what
            // follows it), stands as written.
            std::memmove(rest, after, std::strlen(after) + 1);
            delete[] done;
            done = next;
            continue;
        }
        char* target = ++links <= kMostLinks && MayFollow(done, status) ? TargetThen(next, status, after) : nullptr;
        delete[] next;
        delete[] rest;
        rest = target;
        // An absolute target stands alone; a relative one is in the link's
        // own folder.
        if (target != nullptr && target[0] == '/') {
            delete[] done;
            done = CopyOf("/", 1);
        }
    }
    // What is left of rest then is empty, or the slashes a path ends in: it
    // names a folder, which no write reaches.
    if (rest == nullptr || rest[0] != '\0') {
        delete[] done;
        done = nullptr;
    }
    delete[] rest;
    return done;
}

// The folder that holds the file at path, as a heap string: "." for a bare
// name.
char* FolderOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return CopyOf(".", 1);
    return CopyOf(path, slash == path ? 1 : size_t(slash - path));
}

// Opens path with flags without waiting for a partner (a FIFO's writer or
// reader), then takes the blocking back, so that the descriptor's reads and
// writes wait as a stream's do; -1 when it cannot be opened.
int OpenWithoutWaiting(const char* path, int flags)
{
    const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC);
    const int status = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
    if (status >= 0)
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

// A stream of the descriptor fd, opened as mode; null, with fd closed, when
// none can be made.
FILE* StreamOf(int fd, const char* mode)
{
    FILE* file = fdopen(fd, mode);
    if (file == nullptr)
        close(fd);
    return file;
}

// Whether a new file made in folder can be moved over file (its status):
// file has no other name, and the folder lets this process make a file in
// it and move one there.
//
// NOTE: a sticky folder lets only root and the owner of a file or of the
// folder move another file over it. The new file takes the old one's owner
// only where this process is that owner or root
// (TakeOwnerAttributesAndMode), so a sticky folder never refuses a move
// this allows.
bool CanTakeItsPlace(const char* folder, const struct stat& file)
{
    return file.st_nlink == 1 && access(folder, W_OK | X_OK) == 0;
}

// Gives the new file fd the owner, group, extended attributes (its ACLs
// among them) and permission bits of the file at target (its status
// file); false when one cannot be given. The set-user-ID, set-group-ID and
// sticky bits wait for the commit (SetIdBitsOf).
//
// NOTE: the attributes follow the owner, whose change takes away a
// capability attribute, and the bits follow the attributes, since an ACL
// sets them too: with an ACL the group bits are its mask, so the bits of
// file then give no class more than the ACL did. Only bits that differ are
// set, so that a file system that cannot set bits (FUSE vfat) is no reason
// to write in place where the new file has them already. The set-id bits
// come last of all, since a write by a process without the privilege to
// keep them takes them away.
bool TakeOwnerAttributesAndMode(int fd, const char* target, const struct stat& file)
{
    struct stat made;
    if (fstat(fd, &made) != 0)
        return false;
    if ((made.st_uid != file.st_uid || made.st_gid != file.st_gid) && fchown(fd, file.st_uid, file.st_gid) != 0)
        return false;
    if (!CopyAttributes(target, fd) || fstat(fd, &made) != 0)
        return false;
    return (made.st_mode & 0777) == (file.st_mode & 0777) || fchmod(fd, file.st_mode & 0777) == 0;
}

// Gives the written new file fd the set-id and sticky bits of the file
// replaced, open as replaced, with the rest of its bits.
void SetIdBitsOf(int replaced, int fd)
{
    struct stat status;
    if (replaced >= 0 && fstat(replaced, &status) == 0 && (status.st_mode & 07000) != 0)
        fchmod(fd, status.st_mode & 07777);
}

// Opens the existing file at path for writing from its start, without
// waiting for a partner; null for a FIFO, a socket, a folder or a link
// (path has none left to follow).
FILE* OpenInPlace(const char* path)
{
    const int fd = OpenWithoutWaiting(path, O_WRONLY | O_NOFOLLOW);
    if (fd < 0)
        return nullptr;
    struct stat status;
    bool usable = fstat(fd, &status) == 0 && !S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode);
    if (usable && S_ISREG(status.st_mode))
        usable = ftruncate(fd, 0) == 0;
    if (!usable) {
        close(fd);
        return nullptr;
    }
    return StreamOf(fd, "wb");
}

// Makes the new file exclusively under name; a link planted under the name
// is never followed.
int CreateExclusive(const char* name)
{
    return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// Opens the new file beside names.target, in folder: nameless where the
// file system makes such files (its name then empty), else under a
// temporary name of its own, which the stop signals remove. Its descriptor,
// or -1.
//
// NOTE: the stream closes a descriptor of its own, before the commit names
// the file and gives it its last bits by the one kept in names.
int OpenNew(Replacement& names, const char* folder)
{
    names.temporary = new (std::nothrow) char[std::strlen(names.target) + kTemporarySuffixBytes];
    if (names.temporary == nullptr)
        return -1;
    names.temporary[0] = '\0';
    names.descriptor = OpenNameless(folder, 0666);
    if (names.descriptor < 0) {
        CStopSignalsHeld held;
        names.descriptor =
            CreateBeside(names.target, names.temporary, static_cast<unsigned>(getpid()), CreateExclusive);
        if (names.descriptor >= 0)
            GuardFile(names.temporary);
    }
    if (names.descriptor < 0) {
        delete[] names.temporary;
        names.temporary = nullptr;
        return -1;
    }
    return fcntl(names.descriptor, F_DUPFD_CLOEXEC, 0);
}

// Opens the new file that replaces names.target, whose status is existing
// (null when there is none yet). A new file that cannot have the existing
// one's owner, group, attributes and bits leaves it to be written in place.
FILE* OpenNewOrInPlace(Replacement& names, const char* folder, const struct stat* existing)
{
    WatchStopSignals();
    const int fd = OpenNew(names, folder);
    if (fd < 0)
        return nullptr;
    if (existing != nullptr && !TakeOwnerAttributesAndMode(fd, names.target, *existing)) {
        close(fd);
        AbandonReplacement(names);
        return OpenInPlace(names.target);
    }
    return StreamOf(fd, "wb");
}

}  // namespace

FILE* OpenForReading(const char* path)
{
    const int fd = OpenWithoutWaiting(path, O_RDONLY);
    return fd >= 0 ? StreamOf(fd, "rb") : nullptr;
}

FILE* OpenReplacement(const char* path, Replacement& names)
{
    names = Replacement{};
    // A write past the file-size limit then fails as any write the file
    // refuses, and is reported; the signal would end the process unheard.
    std::signal(SIGXFSZ, SIG_IGN);
    names.target = PathPastLinks(path);
    char* folder = names.target != nullptr ? FolderOf(names.target) : nullptr;
    if (folder == nullptr)
        return nullptr;
    struct stat status;
    const bool exists = lstat(names.target, &status) == 0;
    FILE* file = nullptr;
    // A file this process may not write is refused; so are a folder, a FIFO
    // and a socket, by the open in place.
    if (!exists)
        file = OpenNewOrInPlace(names, folder, nullptr);
    else if (access(names.target, W_OK) == 0)
        file = S_ISREG(status.st_mode) && CanTakeItsPlace(folder, status) ? OpenNewOrInPlace(names, folder, &status)
                                                                           : OpenInPlace(names.target);
    delete[] folder;
    return file;
}

bool CommitReplacement(const Replacement& names, int& kept)
{
    kept = kNoFile;
    if (names.temporary == nullptr)
        return true;
    // A target that cannot be opened (there is none yet) is not kept.
    kept = open(names.target, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (kept < 0)
        kept = kNoFile;
    SetIdBitsOf(kept, names.descriptor);
    const bool nameless = names.temporary[0] == '\0';
    // NOTE: starting the write-back may wait on the disk's queue for a large
    // file; a nameless file has no name to remove yet, so that wait is
    // outside the stop signals' hold.
    if (nameless)
        StartWriteBack(names.descriptor);
    CStopSignalsHeld held;
    // NOTE: a nameless file is named only here, so that a name of its own
    // is held for the least time, and never while a signal can be taken.
    if (nameless) {
        if (CreateBeside(names.target, names.temporary, static_cast<unsigned>(getpid()),
                         [&names](const char* name) { return NameNameless(names.descriptor, name); }) < 0)
            return false;
        GuardFile(names.temporary);
    }
    if (std::rename(names.temporary, names.target) != 0)
        return false;
    GuardFile(nullptr);
    return true;
}

void CloseKept(int kept)
{
    close(kept);
}

void AbandonReplacement(Replacement& names)
{
    if (names.descriptor >= 0)
        close(names.descriptor);
    names.descriptor = kNoFile;
    {
        CStopSignalsHeld held;
        // An empty name is one the new file never had.
        if (names.temporary != nullptr && names.temporary[0] != '\0')
            unlink(names.temporary);
        GuardFile(nullptr);
    }
    delete[] names.temporary;
    names.temporary = nullptr;
}

void ReleaseReplacement(Replacement& names)
{
    if (names.descriptor >= 0)
        close(names.descriptor);
    delete[] names.target;
    delete[] names.temporary;
    names = Replacement{};
    UnwatchStopSignals();
}
