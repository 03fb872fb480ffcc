#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The size of the buffer the C library gives a stream of this file, whose
// bytes it hands to the file only when more are waiting than fit in it.
uint64_t StreamBufferBytes(FILE* file);

// The bytes between the stream's position and the end of its file: false
// for a file with no known end (a FIFO, a device) or when either cannot be
// told.
bool BytesLeftInFile(FILE* file, uint64_t& left);

// A run of bytes to write.
struct BytePiece {
    const void* bytes;
    size_t length;
};

// Writes the pieces, in order, after what the stream has taken; false when
// the file refuses any of them.
// Where the system has gathered writes (POSIX writev), the stream's buffer is
// emptied first and the pieces go to the file in as few calls as it allows,
// with no copy; elsewhere they go through the stream one by one.
bool WriteGathered(FILE* file, const BytePiece* pieces, size_t count);

// A descriptor CloseKeepingFile kept open, or none.
constexpr int kNoKeptFile = -1;

// Closes the stream as fclose does; false when that fails. A duplicate of its
// descriptor is kept open first, where the system has one, and returned in
// kept (else kNoKeptFile), for CloseKept to close on any thread.
//
// NOTE: a file system may do work of its own when a file's last descriptor
// closes, and the thread that closes it waits: ext4 starts writing back a
// file that was truncated and written again, 3 ms for 64 MB. With the
// duplicate kept, the stream's close reports what closing has to report
// (a file system that writes its data at a close does so at every close of a
// descriptor), and the last close does only that work.
bool CloseKeepingFile(FILE* file, int& kept);
// Closes a descriptor CloseKeepingFile kept; nothing is left to report then.
void CloseKept(int kept);
