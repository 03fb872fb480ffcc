#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

// A run of bytes for CFileIO::WritePieces, offered by platform/Files.h.
struct BytePiece;

// The record of one open file. It owns its stream and a heap copy of the path
// it was opened with, so that every later failure can name the file even when
// the caller's string is gone. Created by CFileIO::Open, destroyed by
// CFileIO::Close and by nothing else.
//
// Small written bytes gather in pending (made on the first write) and reach
// the stream in large pieces: the many small writes of the encoder then cost
// a copy each instead of a call into the C library. A large write goes to
// the stream at once, after what is pending. handed counts the bytes already
// given to the stream.
struct FileHandle {
    FILE* file;
    char* path;
    uint8_t* pending;
    size_t pendingBytes;
    uint64_t handed;
};

// Fail-fast file access. Every operation either does exactly what was asked
// or prints "<path> : <message>" on standard output and ends the process with
// status 1, so a call that returns has succeeded in full. Multi-byte values
// are little-endian in the file. Single-threaded use only.
class CFileIO {
public:
    CFileIO() = default;
    CFileIO(const CFileIO&) = delete;
    CFileIO& operator=(const CFileIO&) = delete;
    ~CFileIO() { WaitForCloser(); }

    // Opens path with an fopen mode ("rb", "wb") and returns a new handle.
    FileHandle* Open(const char* path, const char* mode);
    // Closes the stream and frees the handle.
    void Close(FileHandle* handle);
    // Closes a written file as Close does, with Close's failures, except that
    // on a machine of more than one core the system's last work on the file
    // (platform/Files.h) is left to a thread of its own. The next Close, and
    // the end of the process, wait for that thread.
    void CloseWritten(FileHandle* handle);
    // Moves the stream position (origin SEEK_SET, SEEK_CUR or SEEK_END); returns 0.
    int32_t Seek(FileHandle* handle, int32_t offset, int origin);
    // Returns the current stream position.
    int32_t Tell(FileHandle* handle);
    // Reads exactly length bytes into buffer; returns length.
    int32_t Read(FileHandle* handle, void* buffer, int32_t length);
    // Writes exactly length bytes from data; returns length. A failure may be
    // reported by a later Write or by Close, as with any buffered stream.
    int32_t Write(FileHandle* handle, const void* data, int32_t length)
    {
        if (handle->pending != nullptr && length >= 0 && static_cast<size_t>(length) < kDirectBytes &&
            static_cast<size_t>(length) <= kPendingBytes - handle->pendingBytes) {
            std::memcpy(handle->pending + handle->pendingBytes, data, static_cast<size_t>(length));
            handle->pendingBytes += static_cast<size_t>(length);
            return length;
        }
        return WriteSlow(handle, data, length);
    }
    // Writes the pieces in order, as Write would write them one after
    // another. Together half a megabyte or more, they go to the file in one
    // gathered write where the system has one, without being gathered here;
    // fewer bytes gather as Write's do.
    void WritePieces(FileHandle* handle, const BytePiece* pieces, size_t count);
    // Returns the number of bytes between the stream position and the end of
    // the file. Only a regular file has a known end; any other kind of file
    // fails with "Error while telling file".
    uint64_t Remaining(FileHandle* handle);
    // Returns when at least length bytes remain; otherwise fails as a read of
    // them would, with "Error while reading file". Lets a reader refuse a file
    // that promises more data than it holds before making room for that data.
    void Require(FileHandle* handle, uint64_t length);

    uint8_t ReadU8(FileHandle* handle);
    int8_t ReadS8(FileHandle* handle);
    uint16_t ReadU16(FileHandle* handle);
    int16_t ReadS16(FileHandle* handle);
    uint32_t ReadU32(FileHandle* handle);
    int32_t ReadS32(FileHandle* handle);
    uint64_t ReadU64(FileHandle* handle);
    int64_t ReadS64(FileHandle* handle);
    float ReadFloat(FileHandle* handle);
    double ReadDouble(FileHandle* handle);

    void WriteU8(FileHandle* handle, uint8_t value);
    void WriteS8(FileHandle* handle, int8_t value);
    void WriteU16(FileHandle* handle, uint16_t value);
    void WriteS16(FileHandle* handle, int16_t value);
    void WriteU32(FileHandle* handle, uint32_t value);
    void WriteS32(FileHandle* handle, int32_t value);
    void WriteU64(FileHandle* handle, uint64_t value);
    void WriteS64(FileHandle* handle, int64_t value);
    void WriteFloat(FileHandle* handle, float value);
    void WriteDouble(FileHandle* handle, double value);

private:
    // Close and CloseWritten; keepLast leaves the last close to closer.
    void CloseStream(FileHandle* handle, bool keepLast);
    // Closes a descriptor CloseKeepingFile kept on the closer thread.
    void StartCloser(int kept);
    void WaitForCloser();

    // The thread of the last CloseWritten, while it may still be running.
    std::thread closer;

    static constexpr size_t kPendingBytes = size_t(1) << 20;
    // NOTE: writes of half the room or more, such as a photo's band of rows
    // from the encoder on one core, are not gathered: that would copy every
    // byte of them once more to save at most one call into the C library.
    // (Smaller bands still gather: written whole megabytes at a time, their
    // file was measured faster to write than in the bands' own sizes.)
    static constexpr size_t kDirectBytes = kPendingBytes / 2;

    // Write for large bytes, bytes that do not fit the pending room, or bytes
    // before it is made.
    int32_t WriteSlow(FileHandle* handle, const void* data, int32_t length);
    // Hands the pending bytes to the stream.
    void Flush(FileHandle* handle);
    // Hands length bytes to the stream; false when it refuses them.
    bool Hand(FileHandle* handle, const void* data, size_t length);

    // Prints "<path> : <message>" and exits.
    [[noreturn]] void Fatal(const char* message, const char* path);
    // Prints the same line with the handle's path, closes it, then exits.
    [[noreturn]] void Fatal(const char* message, FileHandle* handle);

    // Little-endian read and write of an unsigned value of type T.
    template <typename T>
    T ReadLE(FileHandle* handle);
    template <typename T>
    void WriteLE(FileHandle* handle, T value);
};

// The one file-access service of the process.
extern CFileIO gFileIO;
