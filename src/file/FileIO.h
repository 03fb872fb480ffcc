#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <thread>

// A run of bytes for CFileIO::WritePieces, offered by platform/Files.h.
struct BytePiece;

// The record of one open file. It owns its stream and a heap copy of the path
// it was opened with, so that every later failure can name the file even when
// the caller's string is gone. Created by CFileIO::Open or OpenReplacing,
// destroyed by CFileIO::Close or Abandon and by nothing else.
//
// A file opened by OpenReplacing that replaces target when it is closed is
// moved from temporary, beside it (both heap strings); one written in place
// has only target. descriptor is one of the new file, kept for the move, or
// -1. The names are null, and descriptor -1, for any other file.
struct FileHandle {
    FILE* file;
    char* path;
    char* target;
    char* temporary;
    int descriptor;
};

// Fail-fast file access. Every operation either does exactly what was asked
// or prints "<path> : <message>" on standard output and ends the process with
// status 1, so a call that returns has succeeded in full. Multi-byte values
// are little-endian in the file. Only the main thread touches files: a
// worker thread never prints or exits.
class CFileIO {
public:
    CFileIO() = default;
    CFileIO(const CFileIO&) = delete;
    CFileIO& operator=(const CFileIO&) = delete;
    ~CFileIO() { WaitForReleaser(); }

    // Opens path with an fopen mode ("rb", "wb") and returns a new handle.
    // A file opened "rb" opens without waiting for a writer (a FIFO's).
    FileHandle* Open(const char* path, const char* mode);
    // Opens a new file that replaces the one at path when it is closed
    // whole: until then the file at path, if there is one, keeps every byte,
    // and a failure on the way removes the new file again. Where path is a
    // symbolic link, the file it leads to is replaced and the link stays.
    // Where no new file can take the old one's place whole (it has other
    // names, an owner or an extended attribute the process cannot give, a
    // folder the process may not move in; a device), the file is written in
    // place instead. A FIFO, a socket, a folder, a file the process may not
    // write and a link another user planted in a shared sticky folder are
    // refused at once. The lines name path. Its writes are not buffered, so
    // a full disk is met by the write that fills it, whatever the sizes
    // written.
    FileHandle* OpenReplacing(const char* path);
    // Closes the stream and frees the handle; a file opened by
    // OpenReplacing then replaces its target ("Error while closing file"
    // when it cannot). The system's work of freeing the replaced file is
    // left to a thread of its own, which the next Close, and the end of the
    // process, wait for.
    void Close(FileHandle* handle);
    // Closes the stream and frees the handle on the way out of a failure: a
    // file opened by OpenReplacing is removed, and its target keeps every
    // byte; any other file keeps what reached it. A close that fails ends
    // the process as Close does.
    void Abandon(FileHandle* handle);
    // Moves the stream position (origin SEEK_SET, SEEK_CUR or SEEK_END); returns 0.
    int32_t Seek(FileHandle* handle, int32_t offset, int origin);
    // Returns the current stream position.
    int32_t Tell(FileHandle* handle);
    // Reads exactly length bytes into buffer; returns length.
    int32_t Read(FileHandle* handle, void* buffer, int32_t length);
    // Writes exactly length bytes from data; returns length. A failure may be
    // reported by a later Write or by Close, as with any buffered stream.
    int32_t Write(FileHandle* handle, const void* data, int32_t length);
    // Writes the pieces in order, as Write would write them one after
    // another.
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
    // Closes the stream and frees the handle; a file opened by
    // OpenReplacing replaces its target only when commit is set and the
    // close succeeded, and is removed otherwise. A close or move that fails
    // prints its line; returns false then.
    bool Finish(FileHandle* handle, bool commit);
    // Closes a descriptor of a replaced file on the releaser thread.
    void Release(int kept);
    void WaitForReleaser();

    // The thread of the last Release, while it may still be running.
    std::thread releaser;

    // Prints "<path> : <message>" and exits.
    [[noreturn]] void Fatal(const char* message, const char* path);
    // Prints the same line with the handle's path, abandons it, then exits.
    [[noreturn]] void Fatal(const char* message, FileHandle* handle);

    // Little-endian read and write of an unsigned value of type T.
    template <typename T>
    T ReadLE(FileHandle* handle);
    template <typename T>
    void WriteLE(FileHandle* handle, T value);
};

// The one file-access service of the process.
extern CFileIO gFileIO;
