#include "platform/Files.h"

#include "platform/TemporaryName.h"

#include <cstring>
#include <fcntl.h>
#include <io.h>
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

// NOTE: links are left to Windows, which replaces a link itself; a file is
// read-only by its attribute.
FILE* OpenReplacement(const char* path, Replacement& names)
{
    names = Replacement{};
    const size_t length = std::strlen(path);
    names.target = new (std::nothrow) char[length + 1];
    names.temporary = new (std::nothrow) char[length + kTemporarySuffixBytes];
    if (names.target == nullptr || names.temporary == nullptr)
        return nullptr;
    std::memcpy(names.target, path, length + 1);
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        return nullptr;
    const int fd = CreateBeside(path, names.temporary, static_cast<unsigned>(GetCurrentProcessId()),
                                [](const char* name) {
                                    return _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                                                 _S_IREAD | _S_IWRITE);
                                });
    if (fd < 0)
        return nullptr;
    FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        _close(fd);
        std::remove(names.temporary);
    }
    return file;
}

// NOTE: a file open elsewhere cannot be replaced on Windows, so nothing is
// kept.
bool CommitReplacement(const Replacement& names, int& kept)
{
    kept = kNoKeptFile;
    return names.temporary == nullptr || MoveFileExA(names.temporary, names.target, MOVEFILE_REPLACE_EXISTING) != 0;
}

// Nothing is ever kept here to close.
void CloseKept(int) {}
