#include "platform/Attributes.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sys/types.h>
#include <sys/xattr.h>

namespace {

// The most times a list or a value that grew between its size and its copy
// is read again.
constexpr int kMostReads = 4;

// What read(buffer, size) gives, into a heap buffer of its size, with the
// size in length: read is one of the attribute calls, which return the size
// for a buffer of 0 and fail with ERANGE when the buffer is too small.
// Null with length 0 when there is nothing; false when it cannot be read.
template <typename Read>
bool ReadWhole(Read read, char*& bytes, size_t& length)
{
    bytes = nullptr;
    length = 0;
    for (int reads = 0; reads < kMostReads; ++reads) {
        const ssize_t size = read(nullptr, 0);
        if (size <= 0)
            return size == 0;
        bytes = new (std::nothrow) char[static_cast<size_t>(size)];
        if (bytes == nullptr)
            return false;
        const ssize_t got = read(bytes, static_cast<size_t>(size));
        if (got >= 0) {
            length = static_cast<size_t>(got);
            return true;
        }
        delete[] bytes;
        bytes = nullptr;
        if (errno != ERANGE)
            return false;
    }
    return false;
}

// Whether the NUL-separated list of names holds name.
bool Lists(const char* names, size_t length, const char* name)
{
    for (size_t at = 0; at < length; at += std::strlen(names + at) + 1) {
        if (std::strcmp(names + at, name) == 0)
            return true;
    }
    return false;
}

// Gives fd the attribute name of the file at path, unless it has it already
// with the same value (a label the file system gave both files).
bool CopyAttribute(const char* path, int fd, const char* name)
{
    char* value = nullptr;
    size_t length = 0;
    if (!ReadWhole([&](void* into, size_t size) { return lgetxattr(path, name, into, size); }, value, length))
        return false;
    char* own = nullptr;
    size_t ownLength = 0;
    const bool same = ReadWhole([&](void* into, size_t size) { return fgetxattr(fd, name, into, size); }, own,
                                ownLength) &&
                      ownLength == length && std::memcmp(own, value, length) == 0;
    const bool copied = same || fsetxattr(fd, name, value, length, 0) == 0;
    delete[] own;
    delete[] value;
    return copied;
}

// What a listing call returned, with a file system that keeps no
// attributes (a FUSE file system without the calls: vfat, exfat) listing
// none: it has none to lose.
ssize_t ListedOrNone(ssize_t listed)
{
    return listed < 0 && errno == ENOTSUP ? 0 : listed;
}

}  // namespace

// NOTE: the kernel's calls copy every attribute alike, ACLs included, with
// no library and no knowledge of each kind.
bool CopyAttributes(const char* path, int fd)
{
    char* names = nullptr;
    size_t length = 0;
    char* own = nullptr;
    size_t ownLength = 0;
    bool copied =
        ReadWhole([&](char* into, size_t size) { return ListedOrNone(llistxattr(path, into, size)); }, names,
                  length) &&
        ReadWhole([&](char* into, size_t size) { return ListedOrNone(flistxattr(fd, into, size)); }, own, ownLength);
    for (size_t at = 0; copied && at < length; at += std::strlen(names + at) + 1)
        copied = CopyAttribute(path, fd, names + at);
    for (size_t at = 0; copied && at < ownLength; at += std::strlen(own + at) + 1)
        copied = Lists(names, length, own + at) || fremovexattr(fd, own + at) == 0;
    delete[] own;
    delete[] names;
    return copied;
}
