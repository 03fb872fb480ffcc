#include "platform/Files.h"

#include "platform/TemporaryName.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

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

namespace {

// The new file a console Ctrl+C or close removes, or null; changing while
// the main thread makes, moves or removes it.
std::atomic<const char*> gGuarded{nullptr};
std::atomic<bool> gChanging{false};
bool gWatching = false;

// NOTE: Windows runs this on a thread of its own while the program goes on,
// then ends the process as it would have.
BOOL WINAPI OnConsoleStop(DWORD)
{
    while (gChanging.load())
        ;
    if (const char* name = gGuarded.load())
        DeleteFileA(name);
    return FALSE;
}

// Makes the new file exclusively. NOTE: others may delete it while it is
// open, so that the console handler can remove it mid-write.
int CreateExclusive(const char* name)
{
    const HANDLE file = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0)
        CloseHandle(file);
    return fd;
}

// The count of names the existing file at path has; 1 when it cannot be
// told.
DWORD NamesOf(const char* path)
{
    const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION information;
    const bool told = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &information) != 0;
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return told ? information.nNumberOfLinks : 1;
}

// The full path of name, as an array the caller owns, or null.
std::unique_ptr<char[]> FullPath(const char* name)
{
    const DWORD size = GetFullPathNameA(name, 0, nullptr, nullptr);
    std::unique_ptr<char[]> full(size == 0 ? nullptr : new (std::nothrow) char[size]);
    if (full != nullptr && GetFullPathNameA(name, size, full.get(), nullptr) >= size)
        full.reset();
    return full;
}

// Puts the finished new file at target. NOTE: ReplaceFile gives it the old
// file's security descriptor, attributes and creation time, where a plain
// move would leave it those of a new file; a path with no file yet takes the
// plain move. Called without a backup name, ReplaceFile can fail after the
// old file has lost its name and before the new one has it: the new file
// then takes the name that is free. Both names go in full, since Wine's
// ReplaceFile refuses a name without its folder.
bool MoveIntoPlace(const char* temporary, const char* target)
{
    const std::unique_ptr<char[]> from = FullPath(temporary), to = FullPath(target);
    if (from == nullptr || to == nullptr)
        return false;
    if (ReplaceFileA(to.get(), from.get(), nullptr, 0, nullptr, nullptr) != 0)
        return true;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_UNABLE_TO_MOVE_REPLACEMENT)
        return false;
    return MoveFileExA(from.get(), to.get(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace

FILE* OpenForReading(const char* path)
{
    return std::fopen(path, "rb");
}

// NOTE: links are left to Windows, which replaces a link itself; a file is
// read-only by its attribute. A file with other names is written in place,
// so that every name sees the new picture.
FILE* OpenReplacement(const char* path, Replacement& names)
{
    names = Replacement{};
    const size_t length = std::strlen(path);
    names.target = CopyOf(path, length);
    if (names.target == nullptr)
        return nullptr;
    const DWORD attributes = GetFileAttributesA(path);
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        return nullptr;
    if (exists && NamesOf(path) > 1)
        return std::fopen(path, "wb");
    names.temporary = new (std::nothrow) char[length + kTemporarySuffixBytes];
    if (names.temporary == nullptr)
        return nullptr;
    if (!gWatching)
        gWatching = SetConsoleCtrlHandler(OnConsoleStop, TRUE) != 0;
    gChanging.store(true);
    const int fd = CreateBeside(path, names.temporary, static_cast<unsigned>(GetCurrentProcessId()), CreateExclusive);
    gGuarded.store(fd >= 0 ? names.temporary : nullptr);
    gChanging.store(false);
    if (fd < 0) {
        delete[] names.temporary;
        names.temporary = nullptr;
        return nullptr;
    }
    FILE* file = _fdopen(fd, "wb");
    if (file == nullptr)
        _close(fd);
    return file;
}

// NOTE: a file open elsewhere cannot be replaced on Windows, so nothing is
// kept.
bool CommitReplacement(const Replacement& names, int& kept)
{
    kept = kNoFile;
    if (names.temporary == nullptr)
        return true;
    gChanging.store(true);
    const bool moved = MoveIntoPlace(names.temporary, names.target);
    if (moved)
        gGuarded.store(nullptr);
    gChanging.store(false);
    return moved;
}

// Nothing is ever kept here to close.
void CloseKept(int) {}

void AbandonReplacement(Replacement& names)
{
    gChanging.store(true);
    if (names.temporary != nullptr)
        std::remove(names.temporary);
    gGuarded.store(nullptr);
    gChanging.store(false);
    delete[] names.temporary;
    names.temporary = nullptr;
}

void ReleaseReplacement(Replacement& names)
{
    delete[] names.target;
    delete[] names.temporary;
    names = Replacement{};
    if (gWatching)
        SetConsoleCtrlHandler(OnConsoleStop, FALSE);
    gWatching = false;
}
