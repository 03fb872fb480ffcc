#include "file/FileIO.h"

#include "core/Exit.h"
#include "core/Workers.h"
#include "platform/Files.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

CFileIO gFileIO;

namespace {

constexpr const char* kOpenFailed = "Error while opening file";
constexpr const char* kCloseFailed = "Error while closing file";
constexpr const char* kSeekFailed = "Error while seeking file";
constexpr const char* kTellFailed = "Error while telling file";
constexpr const char* kReadFailed = "Error while reading file";
constexpr const char* kWriteFailed = "Error while writing file";

}  // namespace

FileHandle* CFileIO::Open(const char* path, const char* mode)
{
    FILE* file = std::fopen(path, mode);
    if (file == nullptr)
        Fatal(kOpenFailed, path);
    // A copy of the path or a record that cannot be made is a failed open.
    const size_t length = std::strlen(path);
    char* copy = new (std::nothrow) char[length + 1];
    FileHandle* handle = copy != nullptr ? new (std::nothrow) FileHandle{file, copy, nullptr, 0, 0} : nullptr;
    if (handle == nullptr) {
        std::fclose(file);
        delete[] copy;
        Fatal(kOpenFailed, path);
    }
    std::memcpy(copy, path, length + 1);
    return handle;
}

// NOTE: a stream keeps written bytes in a buffer of its own, sized by the C
// library (platform/Files.h), and hands them to the file only when more are
// waiting. A file no larger than that buffer meets a full disk at the close,
// so its failure is a close failure here too.
//
// The handle is released before a failure is reported, so that nothing of it
// outlives the close whatever follows.
void CFileIO::Close(FileHandle* handle)
{
    CloseStream(handle, false);
}

void CFileIO::CloseWritten(FileHandle* handle)
{
    CloseStream(handle, TaskThreads() > 1);
}

void CFileIO::CloseStream(FileHandle* handle, bool keepLast)
{
    WaitForCloser();
    const size_t length = handle->pendingBytes;
    handle->pendingBytes = 0;
    const char* failure = nullptr;
    if (length > 0) {
        const bool fitsStreamBuffer = handle->handed + length <= StreamBufferBytes(handle->file);
        if (!Hand(handle, handle->pending, length))
            failure = fitsStreamBuffer ? kCloseFailed : kWriteFailed;
    }
    int kept = kNoKeptFile;
    const bool closed = keepLast ? CloseKeepingFile(handle->file, kept) : std::fclose(handle->file) == 0;
    if (!closed && failure == nullptr)
        failure = kCloseFailed;
    if (kept != kNoKeptFile && failure == nullptr)
        StartCloser(kept);
    else if (kept != kNoKeptFile)
        CloseKept(kept);
    if (failure != nullptr)
        std::printf("%s : %s\n", handle->path, failure);
    delete[] handle->pending;
    delete[] handle->path;
    delete handle;
    if (failure != nullptr)
        ExitFailure();
}

// NOTE: a thread that cannot be started leaves the work to this one.
void CFileIO::StartCloser(int kept)
{
    try {
        closer = std::thread(CloseKept, kept);
    } catch (const std::system_error&) {
        CloseKept(kept);
    }
}

void CFileIO::WaitForCloser()
{
    if (closer.joinable())
        closer.join();
}

void CFileIO::Flush(FileHandle* handle)
{
    const size_t length = handle->pendingBytes;
    // Whatever happens next, these bytes are handed over only once.
    handle->pendingBytes = 0;
    if (length > 0 && !Hand(handle, handle->pending, length))
        Fatal(kWriteFailed, handle);
}

bool CFileIO::Hand(FileHandle* handle, const void* data, size_t length)
{
    const size_t written = std::fwrite(data, 1, length, handle->file);
    handle->handed += written;
    return written == length;
}

int32_t CFileIO::Seek(FileHandle* handle, int32_t offset, int origin)
{
    Flush(handle);
    if (std::fseek(handle->file, offset, origin) != 0)
        Fatal(kSeekFailed, handle);
    return 0;
}

int32_t CFileIO::Tell(FileHandle* handle)
{
    Flush(handle);
    const long position = std::ftell(handle->file);
    if (position == -1)
        Fatal(kTellFailed, handle);
    return static_cast<int32_t>(position);
}

int32_t CFileIO::Read(FileHandle* handle, void* buffer, int32_t length)
{
    Flush(handle);
    if (length < 0 || std::fread(buffer, 1, static_cast<size_t>(length), handle->file) != static_cast<size_t>(length))
        Fatal(kReadFailed, handle);
    return length;
}

int32_t CFileIO::WriteSlow(FileHandle* handle, const void* data, int32_t length)
{
    if (length < 0)
        Fatal(kWriteFailed, handle);
    if (static_cast<size_t>(length) >= kDirectBytes) {
        Flush(handle);
        if (!Hand(handle, data, static_cast<size_t>(length)))
            Fatal(kWriteFailed, handle);
        return length;
    }
    if (handle->pending == nullptr) {
        handle->pending = new (std::nothrow) uint8_t[kPendingBytes];
        // Without room to gather bytes, they go to the stream as they come.
        if (handle->pending == nullptr) {
            if (!Hand(handle, data, static_cast<size_t>(length)))
                Fatal(kWriteFailed, handle);
            return length;
        }
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t left = static_cast<size_t>(length);
    while (left > 0) {
        if (handle->pendingBytes == kPendingBytes)
            Flush(handle);
        const size_t piece = std::min(left, kPendingBytes - handle->pendingBytes);
        std::memcpy(handle->pending + handle->pendingBytes, bytes, piece);
        handle->pendingBytes += piece;
        bytes += piece;
        left -= piece;
    }
    return length;
}

void CFileIO::WritePieces(FileHandle* handle, const BytePiece* pieces, size_t count)
{
    uint64_t total = 0;
    for (size_t k = 0; k < count; ++k)
        total += pieces[k].length;
    if (total < kDirectBytes) {
        // An empty piece may have no bytes to point at.
        for (size_t k = 0; k < count; ++k) {
            if (pieces[k].length > 0)
                Write(handle, pieces[k].bytes, static_cast<int32_t>(pieces[k].length));
        }
        return;
    }
    Flush(handle);
    if (!WriteGathered(handle->file, pieces, count))
        Fatal(kWriteFailed, handle);
    handle->handed += total;
}

uint64_t CFileIO::Remaining(FileHandle* handle)
{
    Flush(handle);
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

float CFileIO::ReadFloat(FileHandle* handle)
{
    const uint32_t bits = ReadLE<uint32_t>(handle);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double CFileIO::ReadDouble(FileHandle* handle)
{
    const uint64_t bits = ReadLE<uint64_t>(handle);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void CFileIO::WriteU8(FileHandle* handle, uint8_t value) { WriteLE<uint8_t>(handle, value); }
void CFileIO::WriteS8(FileHandle* handle, int8_t value) { WriteLE<uint8_t>(handle, static_cast<uint8_t>(value)); }
void CFileIO::WriteU16(FileHandle* handle, uint16_t value) { WriteLE<uint16_t>(handle, value); }
void CFileIO::WriteS16(FileHandle* handle, int16_t value) { WriteLE<uint16_t>(handle, static_cast<uint16_t>(value)); }
void CFileIO::WriteU32(FileHandle* handle, uint32_t value) { WriteLE<uint32_t>(handle, value); }
void CFileIO::WriteS32(FileHandle* handle, int32_t value) { WriteLE<uint32_t>(handle, static_cast<uint32_t>(value)); }
void CFileIO::WriteU64(FileHandle* handle, uint64_t value) { WriteLE<uint64_t>(handle, value); }
void CFileIO::WriteS64(FileHandle* handle, int64_t value) { WriteLE<uint64_t>(handle, static_cast<uint64_t>(value)); }

void CFileIO::WriteFloat(FileHandle* handle, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteLE<uint32_t>(handle, bits);
}

void CFileIO::WriteDouble(FileHandle* handle, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteLE<uint64_t>(handle, bits);
}

void CFileIO::Fatal(const char* message, const char* path)
{
    std::printf("%s : %s\n", path, message);
    ExitFailure();
}

void CFileIO::Fatal(const char* message, FileHandle* handle)
{
    std::printf("%s : %s\n", handle->path, message);
    // The file keeps what reached it; bytes still pending are dropped.
    handle->pendingBytes = 0;
    Close(handle);
    ExitFailure();
}
