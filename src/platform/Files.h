#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

// A new file that is to replace another once it is written whole.
//   target     the file it replaces: the path written to, or the file that
//              path's chain of symbolic links ends at (so the links stay);
//   temporary  its own name until then, beside target in the same folder,
//              or null when target is written in place.
// Both are heap strings (array new), released by ReleaseReplacement.
struct Replacement {
    char* target = nullptr;
    char* temporary = nullptr;
};

// Opens a file for writing that will replace the file a write to path
// reaches, and fills names; null when that file could not be written (a
// folder, a file this process may not write), when the new file cannot be
// made, or when a name cannot be allocated. The new file is created
// exclusively, so it never clashes with another; where target exists, it
// takes target's permission bits. A target that is not a regular file (a
// device, a FIFO) is written in place, as it could not be replaced.
FILE* OpenReplacement(const char* path, Replacement& names);
// A descriptor CommitReplacement kept open, or none.
constexpr int kNoKeptFile = -1;

// Moves the written and closed file over its target; false when that fails.
// Where the system has descriptors, one of the replaced file is kept open
// across the move and returned in kept (else kNoKeptFile), for CloseKept to
// close on any thread.
//
// NOTE: the last close of a file that no name holds any more frees its
// blocks, and the thread that closes it waits for the device where the file
// system discards them (ext4 mounted with discard). Without the descriptor
// that wait is in the move itself.
bool CommitReplacement(const Replacement& names, int& kept);
// Closes a descriptor CommitReplacement kept; nothing is left to report then.
void CloseKept(int kept);
// Removes the new file, which then replaces nothing.
void AbandonReplacement(const Replacement& names);
void ReleaseReplacement(Replacement& names);
