#include "core/Memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr uint64_t kUnbounded = UINT64_MAX;

// Calls visit(line) with each line of text, as a string of its own that
// visit may change, until it returns true. Lines too long for any file read
// here are passed over.
template <typename Visit>
void ForEachLine(const char* text, Visit visit)
{
    for (const char* line = text; *line != '\0';) {
        const char* next = std::strchr(line, '\n');
        const size_t length = next != nullptr ? static_cast<size_t>(next - line) : std::strlen(line);
        char copy[1024];
        if (length < sizeof copy) {
            std::memcpy(copy, line, length);
            copy[length] = '\0';
            if (visit(copy))
                return;
        }
        if (next == nullptr)
            return;
        line = next + 1;
    }
}

// Where the text of each kernel file is kept while it is in use: the three
// read once for every check, and one for the files read one after another.
enum TextSlot { kStatusText, kCgroupsText, kMountsText, kScratchText, kTextSlots };

// Enough for the mount table of a busy machine.
constexpr size_t kTextBytes = 1 << 16;

// NOTE: static: the check runs exactly when memory may be short, and under
// an address-space limit a stack grown by these files' size would fault.
// Storage that is part of the program cannot fail.
char gTexts[kTextSlots][kTextBytes];

// A small text file of the kernel's, read into its slot without allocating.
// The text lasts until the slot is read into again.
class CKernelText {
public:
    CKernelText(const char* path, TextSlot slot) : text(gTexts[slot])
    {
        text[0] = '\0';
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        size_t used = 0;
        ssize_t got;
        while (used + 1 < kTextBytes && (got = read(fd, text + used, kTextBytes - 1 - used)) > 0)
            used += static_cast<size_t>(got);
        close(fd);
        text[used] = '\0';
        ok = used > 0;
    }

    const char* Text() const { return text; }

    // The number after "<key>" at the start of a line (the key includes its
    // separator, as in "MemAvailable:"), times scale; false when absent.
    bool Field(const char* key, uint64_t scale, uint64_t& value) const
    {
        const size_t keyLength = std::strlen(key);
        bool found = false;
        ForEachLine(text, [&](const char* line) {
            if (std::strncmp(line, key, keyLength) != 0)
                return false;
            found = Number(line + keyLength, scale, value);
            return true;
        });
        return found;
    }

    // The whole text as one number; false for anything else ("max").
    bool Whole(uint64_t& value) const { return ok && Number(text, 1, value); }

private:
    static bool Number(const char* from, uint64_t scale, uint64_t& value)
    {
        while (*from == ' ' || *from == '\t')
            ++from;
        if (*from < '0' || *from > '9')
            return false;
        char* end = nullptr;
        value = std::strtoull(from, &end, 10);
        value = value > kUnbounded / scale ? kUnbounded : value * scale;
        return true;
    }

    char* text;
    bool ok = false;
};

uint64_t Headroom(uint64_t limit, uint64_t used)
{
    return limit > used ? limit - used : 0;
}

uint64_t MachineHeadroom()
{
    const CKernelText meminfo("/proc/meminfo", kScratchText);
    uint64_t available = 0;
    uint64_t swapFree = 0;
    if (!meminfo.Field("MemAvailable:", 1024, available))
        return kUnbounded;
    meminfo.Field("SwapFree:", 1024, swapFree);
    return available + swapFree;
}

// The room under a resource limit, with what is used of it from the
// process's status (/proc/self/status) under usedKey.
uint64_t LimitHeadroom(int resource, const CKernelText& status, const char* usedKey)
{
    struct rlimit limit;
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kUnbounded;
    uint64_t used = 0;
    if (!status.Field(usedKey, 1024, used))
        return kUnbounded;
    return Headroom(limit.rlim_cur, used);
}

// One memory cgroup hierarchy: where it is mounted, and the names of its
// limit, usage and reclaimable file cache.
struct CgroupKind {
    bool v2;
    const char* limit;
    const char* usage;
    const char* inactiveFile;
    const char* activeFile;
};

constexpr CgroupKind kCgroupV2 = {true, "memory.max", "memory.current", "inactive_file ", "active_file "};
constexpr CgroupKind kCgroupV1 = {false, "memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file ",
                                  "total_active_file "};

// The headroom of the cgroup at folder dir alone.
uint64_t CgroupLevelHeadroom(const CgroupKind& kind, const char* dir)
{
    char path[4096];
    uint64_t limit = 0;
    uint64_t usage = 0;
    std::snprintf(path, sizeof path, "%s/%s", dir, kind.limit);
    if (!CKernelText(path, kScratchText).Whole(limit))
        return kUnbounded;
    std::snprintf(path, sizeof path, "%s/%s", dir, kind.usage);
    if (!CKernelText(path, kScratchText).Whole(usage))
        return kUnbounded;
    // File cache is charged as usage, but the kernel gives it up on demand.
    uint64_t inactive = 0;
    uint64_t active = 0;
    std::snprintf(path, sizeof path, "%s/memory.stat", dir);
    const CKernelText stat(path, kScratchText);
    stat.Field(kind.inactiveFile, 1, inactive);
    stat.Field(kind.activeFile, 1, active);
    return Headroom(limit, usage - std::min(usage, inactive + active));
}

// Whether a comma-separated list of names holds "memory".
bool NamesMemory(const char* list)
{
    constexpr size_t kLength = 6;  // "memory"
    for (const char* name = list;; ++name) {
        if (std::strncmp(name, "memory", kLength) == 0 && (name[kLength] == ',' || name[kLength] == '\0'))
            return true;
        name = std::strchr(name, ',');
        if (name == nullptr)
            return false;
    }
}

// Finds, in the mount table (/proc/self/mountinfo), the mount of the hierarchy kind: its mount
// point and the hierarchy path it shows.
bool FindMount(const CgroupKind& kind, const CKernelText& mountinfo, char* mountPoint, char* mountRoot, size_t size)
{
    bool found = false;
    ForEachLine(mountinfo.Text(), [&](char* entry) {
        // id parent major:minor root mountpoint options ... - fstype source superoptions
        char root[512];
        char point[512];
        char fsType[64];
        char superOptions[512];
        const char* separator = std::strstr(entry, " - ");
        if (separator == nullptr || std::sscanf(entry, "%*s %*s %*s %511s %511s", root, point) != 2 ||
            std::sscanf(separator + 3, "%63s %*s %511s", fsType, superOptions) != 2)
            return false;
        const bool match = kind.v2 ? std::strcmp(fsType, "cgroup2") == 0
                                   : std::strcmp(fsType, "cgroup") == 0 && NamesMemory(superOptions);
        if (match) {
            std::snprintf(mountPoint, size, "%s", point);
            std::snprintf(mountRoot, size, "%s", root);
            found = true;
        }
        return match;
    });
    return found;
}

// The process's own path in hierarchy kind, from its cgroups (/proc/self/cgroup).
bool OwnCgroup(const CgroupKind& kind, const CKernelText& cgroups, char* path, size_t size)
{
    bool found = false;
    ForEachLine(cgroups.Text(), [&](char* entry) {
        // id:controllers:path
        char* controllers = std::strchr(entry, ':');
        char* own = controllers != nullptr ? std::strchr(controllers + 1, ':') : nullptr;
        if (own == nullptr)
            return false;
        *own++ = '\0';
        ++controllers;
        const bool match = kind.v2 ? std::strncmp(entry, "0:", 2) == 0 && *controllers == '\0' : NamesMemory(controllers);
        if (match && std::strlen(own) < size) {
            std::snprintf(path, size, "%s", own);
            found = true;
        }
        return found;
    });
    return found;
}

// The least headroom of the process's cgroup and of every cgroup above it up
// to the root the mount shows.
uint64_t CgroupHeadroom(const CgroupKind& kind, const CKernelText& cgroups, const CKernelText& mountinfo)
{
    char own[1024];
    char mountPoint[1024];
    char mountRoot[1024];
    if (!OwnCgroup(kind, cgroups, own, sizeof own) ||
        !FindMount(kind, mountinfo, mountPoint, mountRoot, sizeof mountPoint))
        return kUnbounded;
    // The mount may show a part of the hierarchy only (a container's own).
    const char* relative = own;
    const size_t rootLength = std::strlen(mountRoot);
    if (std::strcmp(mountRoot, "/") != 0) {
        if (std::strncmp(own, mountRoot, rootLength) != 0)
            return kUnbounded;
        relative = own + rootLength;
    }
    char dir[2048];
    std::snprintf(dir, sizeof dir, "%s%s", mountPoint, std::strcmp(relative, "/") == 0 ? "" : relative);
    // Each level up cuts the last name below the mount point, down to the
    // mount point itself.
    char* const below = dir + std::strlen(mountPoint);
    uint64_t least = CgroupLevelHeadroom(kind, dir);
    for (char* slash = std::strrchr(below, '/'); slash != nullptr; slash = std::strrchr(below, '/')) {
        *slash = '\0';
        least = std::min(least, CgroupLevelHeadroom(kind, dir));
    }
    return least;
}

}  // namespace

uint64_t AvailableMemory()
{
    const CKernelText status("/proc/self/status", kStatusText);
    const CKernelText cgroups("/proc/self/cgroup", kCgroupsText);
    const CKernelText mountinfo("/proc/self/mountinfo", kMountsText);
    uint64_t least = MachineHeadroom();
    least = std::min(least, LimitHeadroom(RLIMIT_AS, status, "VmSize:"));
    least = std::min(least, LimitHeadroom(RLIMIT_DATA, status, "VmData:"));
    least = std::min(least, CgroupHeadroom(kCgroupV2, cgroups, mountinfo));
    least = std::min(least, CgroupHeadroom(kCgroupV1, cgroups, mountinfo));
    return least;
}
