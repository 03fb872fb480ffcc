#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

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

// No descriptor.
constexpr int kNoFile = -1;

// A file opened to replace another once it is written whole.
//   target     the file it replaces: the path written to, with every
//              symbolic link on it followed (so the links stay);
//   temporary  the name beside target, in the same folder, that the new
//              file is moved from: its own name while it is written, or,
//              for a file with no name yet, empty until the name it gets at
//              the commit; null when target is written in place;
//   descriptor a descriptor of the new file, kept for the commit, else
//              kNoFile.
// Both names are heap strings (array new), released by ReleaseReplacement.
struct Replacement {
    char* target = nullptr;
    char* temporary = nullptr;
    int descriptor = kNoFile;
};

// A heap copy (array new) of the first length bytes of text,
// NUL-terminated, as the names above are; null when it cannot be allocated.
inline char* CopyOf(const char* text, size_t length)
{
    char* copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

// Opens the file for reading, as fopen with "rb" would, but without waiting
// for a writer: a FIFO opens at once. Null when it cannot be opened.
FILE* OpenForReading(const char* path);

// Opens for writing the file a write to path reaches, and fills names. Where
// there is no such file yet, or a new file can take its place whole, a new
// file is opened that replaces it at the commit: a regular file with one
// name, whose owner, group, extended attributes (ACLs among them) and
// permission bits the new file can be given, in a folder that lets this
// process move a file over it. Any other file is written in place, from its
// start: one with other names, an owner, group or attribute this process
// cannot give or read, a folder it may not write or move in, a device. A
// symbolic link that another user planted in a sticky folder anyone may
// write is not followed: the open fails. Null, with nothing made, for what
// cannot be written: a folder, a FIFO or a socket (which would wait for a
// partner), a file this process may not write, a new file that cannot be
// made, a name that cannot be allocated. While a new file has a name of its
// own, SIGINT, SIGTERM and SIGHUP remove it before they end the process.
FILE* OpenReplacement(const char* path, Replacement& names);

// Moves the written and closed file over its target; false when that fails.
// Where the system has descriptors, one of the replaced file is kept open
// across the move and returned in kept (else kNoFile), for CloseKept to
// close on any thread.
//
// NOTE: the last close of a file that no name holds any more frees its
// blocks, and the thread that closes it waits for the device where the file
// system discards them (ext4 mounted with discard). Without the descriptor
// that wait is in the move itself.
bool CommitReplacement(const Replacement& names, int& kept);
// Closes a descriptor CommitReplacement kept; nothing is left to report then.
void CloseKept(int kept);
// Removes the new file, which then replaces nothing; the target is then
// neither replaced nor written.
void AbandonReplacement(Replacement& names);
// Releases the names and puts back what the stop signals did before.
void ReleaseReplacement(Replacement& names);
