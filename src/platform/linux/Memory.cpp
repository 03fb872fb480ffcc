#include "platform/CgroupTree.h"
#include "platform/Headroom.h"
#include "platform/KernelText.h"
#include "platform/Memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace KernelText;

constexpr uint64_t kUnbounded = UINT64_MAX;

// NOTE: static: the check runs exactly when memory may be short, and under
// an address-space limit a stack grown by this buffer could fault. Storage
// that is part of the program cannot fail. Every file read here is a few
// kilobytes at most.
char gText[1 << 16];

// The text of a small kernel file, as far as it fits gText: a longer one
// gives the whole lines that fit. Nothing when it cannot be read. The text
// lasts until the next file is read.
std::optional<std::string_view> ReadText(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    size_t length = 0;
    ssize_t got = 0;
    while (length < sizeof gText && (got = read(fd, gText + length, sizeof gText - length)) > 0)
        length += static_cast<size_t>(got);
    close(fd);
    if (got < 0)
        return std::nullopt;
    const std::string_view text(gText, length);
    return length < sizeof gText ? text : text.substr(0, text.rfind('\n') + 1);
}

uint64_t MachineHeadroom()
{
    const std::optional<std::string_view> meminfo = ReadText("/proc/meminfo");
    return meminfo ? MachineRoom(*meminfo).value_or(kUnbounded) : kUnbounded;
}

// The room under the address-space and data limits, with what is used of
// each from the process's status.
uint64_t LimitsHeadroom()
{
    const std::optional<std::string_view> status = ReadText("/proc/self/status");
    if (!status)
        return kUnbounded;
    uint64_t least = kUnbounded;
    const std::pair<int, const char*> limits[] = {{RLIMIT_AS, "VmSize:"}, {RLIMIT_DATA, "VmData:"}};
    for (const auto& [resource, key] : limits) {
        const std::optional<uint64_t> used = KeyedNumber(*status, key, 1024);
        struct rlimit limit;
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && used)
            least = std::min(least, Headroom(limit.rlim_cur, *used));
    }
    return least;
}

constexpr CgroupTree kCgroupTrees[] = {
    {Hierarchy::V2, "/sys/fs/cgroup", "memory.max", "memory.current", "inactive_file ", "active_file "},
    {Hierarchy::V1Memory, "/sys/fs/cgroup/memory", "memory.limit_in_bytes", "memory.usage_in_bytes",
     "total_inactive_file ", "total_active_file "},
};

// The text of the file name in the folder dir.
std::optional<std::string_view> ReadIn(const char* dir, const char* name)
{
    char path[kMaxPath];
    const int length = std::snprintf(path, sizeof path, "%s/%s", dir, name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path)
        return std::nullopt;
    return ReadText(path);
}

// The number the file name in dir holds; nothing for "max".
std::optional<uint64_t> FileNumber(const char* dir, const char* name)
{
    const std::optional<std::string_view> text = ReadIn(dir, name);
    return text ? WholeNumber(*text) : std::nullopt;
}

// The headroom of the cgroup at folder dir alone.
uint64_t LevelHeadroom(const CgroupTree& tree, const char* dir)
{
    const std::optional<uint64_t> limit = FileNumber(dir, tree.limit);
    const std::optional<uint64_t> usage = FileNumber(dir, tree.usage);
    if (!limit || !usage)
        return kUnbounded;
    const std::optional<std::string_view> stat = ReadIn(dir, "memory.stat");
    return CgroupRoom(*limit, *usage, stat.value_or(std::string_view()), tree.inactiveFile, tree.activeFile);
}

}  // namespace

// The least headroom of the process's cgroup in tree and of every cgroup
// above it up to the tree's mount point. Its folder is the mount point joined
// with the path cgroups (the text of /proc/self/cgroup) gives; a folder
// longer than a path can be counts as missing.
//
// NOTE: a container that sees only its own part of the tree, without a
// cgroup namespace of its own, has that part mounted at the mount point while
// /proc/self/cgroup still gives the whole path. The joined folder is missing
// then, and the mount point itself is the process's cgroup.
uint64_t CgroupHeadroom(const CgroupTree& tree, std::string_view cgroups)
{
    std::optional<std::string_view> own = OwnCgroup(cgroups, tree.hierarchy);
    if (!own)
        return kUnbounded;
    if (*own == "/")
        own = std::string_view();
    // NOTE: the mount point is copied first; a path too long to join to it
    // leaves the mount point's own limit, never none.
    char dir[kMaxPath];
    const size_t mountLength = std::strlen(tree.mount);
    if (mountLength >= sizeof dir)
        return kUnbounded;
    std::memcpy(dir, tree.mount, mountLength + 1);
    char* const below = dir + mountLength;
    // The root's path is empty.
    if (!own->empty() && own->size() < sizeof dir - mountLength) {
        std::memcpy(below, own->data(), own->size());
        below[own->size()] = '\0';
    }
    if (access(dir, F_OK) != 0)
        *below = '\0';
    uint64_t least = LevelHeadroom(tree, dir);
    // Each level up cuts the last name below the mount point.
    for (char* slash = std::strrchr(below, '/'); slash != nullptr; slash = std::strrchr(below, '/')) {
        *slash = '\0';
        least = std::min(least, LevelHeadroom(tree, dir));
    }
    return least;
}

uint64_t AvailableMemory()
{
    uint64_t least = std::min(MachineHeadroom(), LimitsHeadroom());
    for (const CgroupTree& tree : kCgroupTrees) {
        // Read again for each tree: a read of a cgroup file reuses the text.
        const std::optional<std::string_view> cgroups = ReadText("/proc/self/cgroup");
        if (cgroups)
            least = std::min(least, CgroupHeadroom(tree, *cgroups));
    }
    return least;
}
