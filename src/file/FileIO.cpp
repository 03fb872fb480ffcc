#include "file/FileIO.h"

#include "core/Exit.h"
#include "platform/Files.h"

#include <cstring>
#include <exception>
#include <new>

CFileIO gFileIO;

namespace {

constexpr const char* kOpenFailed = "Error while opening file";
constexpr const char* kCloseFailed = "Error while closing file";
constexpr const char* kSeekFailed = "Error while seeking file";
constexpr const char* kTellFailed = "Error while telling file";
constexpr const char* kReadFailed = "Error while reading file";
constexpr const char* kWriteFailed = "Error while writing file";

// A new record for file, with a copy of path and the replacement's names;
// null when either cannot be allocated.
FileHandle* NewHandle(FILE* file, const char* path, const Replacement& names)
{
    char* copy = CopyOf(path, std::strlen(path));
    FileHandle* handle =
        copy != nullptr ? new (std::nothrow) FileHandle{file, copy, names.target, names.temporary, names.descriptor}
                        : nullptr;
    if (handle == nullptr)
        delete[] copy;
    return handle;
}

// A value of type To with the bits of from, of the same size: floating-point
// values travel as the integers of their bits.
template <typename To, typename From>
To SameBits(From from)
{
    static_assert(sizeof(To) == sizeof(From), "the types must have the same size");
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

}  // namespace

FileHandle* CFileIO::Open(const char* path, const char* mode)
{
    FILE* file = std::strcmp(mode, "rb") == 0 ? OpenForReading(path) : std::fopen(path, mode);
    if (file == nullptr)
        Fatal(kOpenFailed, path);
    // A record that cannot be made is a failed open.
    FileHandle* handle = NewHandle(file, path, Replacement{});
    if (handle == nullptr) {
        std::fclose(file);
        Fatal(kOpenFailed, path);
    }
    return handle;
}

FileHandle* CFileIO::OpenReplacing(const char* path)
{
    Replacement names;
    FILE* file = OpenReplacement(path, names);
    // NOTE: unbuffered, so that the bytes reach the file in the writes the
    // caller makes: a full disk then fails the same write however the
    // caller's bytes were split (by the count of threads that made them),
    // and never at the close.
    if (file != nullptr && std::setvbuf(file, nullptr, _IONBF, 0) == 0) {
        if (FileHandle* handle = NewHandle(file, path, names))
            return handle;
    }
    if (file != nullptr)
        std::fclose(file);
    AbandonReplacement(names);
    ReleaseReplacement(names);
    Fatal(kOpenFailed, path);
}

void CFileIO::Close(FileHandle* handle)
{
    if (!Finish(handle, true))
        ExitFailure();
}

void CFileIO::Abandon(FileHandle* handle)
{
    if (!Finish(handle, false))
        ExitFailure();
}

// The handle is released before the process can end, so that nothing of it
// outlives the close whatever follows.
bool CFileIO::Finish(FileHandle* handle, bool commit)
{
    WaitForReleaser();
    const char* failure = std::fclose(handle->file) == 0 ? nullptr : kCloseFailed;
    Replacement names{handle->target, handle->temporary, handle->descriptor};
    int kept = kNoFile;
    if (failure == nullptr && commit && !CommitReplacement(names, kept))
        failure = kCloseFailed;
    if (kept != kNoFile)
        Release(kept);
    if (failure != nullptr || !commit)
        AbandonReplacement(names);
    ReleaseReplacement(names);
    if (failure != nullptr)
        std::printf("%s : %s\n", handle->path, failure);
    delete[] handle->path;
    delete handle;
    return failure == nullptr;
}

// NOTE: on one core too: the file system's work waits on the device more
// than it computes, so the read-back that follows goes on meanwhile. A
// thread that cannot be started, for want of threads (std::system_error)
// or of memory (std::bad_alloc), leaves the work to this one.
void CFileIO::Release(int kept)
{
    try {
        releaser = std::thread(CloseKept, kept);
    } catch (const std::exception&) {
        CloseKept(kept);
    }
}

void CFileIO::WaitForReleaser()
{
    if (releaser.joinable())
        releaser.join();
}

int32_t CFileIO::Seek(FileHandle* handle, int32_t offset, int origin)
{
    if (std::fseek(handle->file, offset, origin) != 0)
        Fatal(kSeekFailed, handle);
    return 0;
}

int32_t CFileIO::Tell(FileHandle* handle)
{
    const long position = std::ftell(handle->file);
    if (position == -1)
        Fatal(kTellFailed, handle);
    return static_cast<int32_t>(position);
}

int32_t CFileIO::Read(FileHandle* handle, void* buffer, int32_t length)
{
    if (length < 0 || std::fread(buffer, 1, static_cast<size_t>(length), handle->file) != static_cast<size_t>(length))
        Fatal(kReadFailed, handle);
    return length;
}

int32_t CFileIO::Write(FileHandle* handle, const void* data, int32_t length)
{
    if (length < 0 || std::fwrite(data, 1, static_cast<size_t>(length), handle->file) != static_cast<size_t>(length))
        Fatal(kWriteFailed, handle);
    return length;
}

void CFileIO::WritePieces(FileHandle* handle, const BytePiece* pieces, size_t count)
{
    if (!WriteGathered(handle->file, pieces, count))
        Fatal(kWriteFailed, handle);
}

uint64_t CFileIO::Remaining(FileHandle* handle)
{
    uint64_t left = 0;
    if (!BytesLeftInFile(handle->file, left))
        Fatal(kTellFailed, handle);
    return left;
}

void CFileIO::Require(FileHandle* handle, uint64_t length)
{
    if (Remaining(handle) < length)
        Fatal(kReadFailed, handle);
}

template <typename T>
T CFileIO::ReadLE(FileHandle* handle)
{
    uint8_t bytes[sizeof(T)];
    Read(handle, bytes, sizeof(T));
    T value = 0;
    for (size_t k = 0; k < sizeof(T); ++k)
        value = static_cast<T>(value | static_cast<T>(bytes[k]) << (8 * k));
    return value;
}

template <typename T>
void CFileIO::WriteLE(FileHandle* handle, T value)
{
    uint8_t bytes[sizeof(T)];
    for (size_t k = 0; k < sizeof(T); ++k)
        bytes[k] = static_cast<uint8_t>(value >> (8 * k));
    Write(handle, bytes, sizeof(T));
}

uint8_t CFileIO::ReadU8(FileHandle* handle) { return ReadLE<uint8_t>(handle); }
int8_t CFileIO::ReadS8(FileHandle* handle) { return static_cast<int8_t>(ReadLE<uint8_t>(handle)); }
uint16_t CFileIO::ReadU16(FileHandle* handle) { return ReadLE<uint16_t>(handle); }
int16_t CFileIO::ReadS16(FileHandle* handle) { return static_cast<int16_t>(ReadLE<uint16_t>(handle)); }
uint32_t CFileIO::ReadU32(FileHandle* handle) { return ReadLE<uint32_t>(handle); }
int32_t CFileIO::ReadS32(FileHandle* handle) { return static_cast<int32_t>(ReadLE<uint32_t>(handle)); }
uint64_t CFileIO::ReadU64(FileHandle* handle) { return ReadLE<uint64_t>(handle); }
int64_t CFileIO::ReadS64(FileHandle* handle) { return static_cast<int64_t>(ReadLE<uint64_t>(handle)); }

float CFileIO::ReadFloat(FileHandle* handle) { return SameBits<float>(ReadLE<uint32_t>(handle)); }
double CFileIO::ReadDouble(FileHandle* handle) { return SameBits<double>(ReadLE<uint64_t>(handle)); }

void CFileIO::WriteU8(FileHandle* handle, uint8_t value) { WriteLE<uint8_t>(handle, value); }
void CFileIO::WriteS8(FileHandle* handle, int8_t value) { WriteLE<uint8_t>(handle, static_cast<uint8_t>(value)); }
void CFileIO::WriteU16(FileHandle* handle, uint16_t value) { WriteLE<uint16_t>(handle, value); }
void CFileIO::WriteS16(FileHandle* handle, int16_t value) { WriteLE<uint16_t>(handle, static_cast<uint16_t>(value)); }
void CFileIO::WriteU32(FileHandle* handle, uint32_t value) { WriteLE<uint32_t>(handle, value); }
void CFileIO::WriteS32(FileHandle* handle, int32_t value) { WriteLE<uint32_t>(handle, static_cast<uint32_t>(value)); }
void CFileIO::WriteU64(FileHandle* handle, uint64_t value) { WriteLE<uint64_t>(handle, value); }
void CFileIO::WriteS64(FileHandle* handle, int64_t value) { WriteLE<uint64_t>(handle, static_cast<uint64_t>(value)); }

void CFileIO::WriteFloat(FileHandle* handle, float value) { WriteLE(handle, SameBits<uint32_t>(value)); }
void CFileIO::WriteDouble(FileHandle* handle, double value) { WriteLE(handle, SameBits<uint64_t>(value)); }

void CFileIO::Fatal(const char* message, const char* path)
{
    std::printf("%s : %s\n", path, message);
    ExitFailure();
}

void CFileIO::Fatal(const char* message, FileHandle* handle)
{
    std::printf("%s : %s\n", handle->path, message);
    Abandon(handle);
    ExitFailure();
}
