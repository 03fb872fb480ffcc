#include "platform/KernelText.h"
#include "platform/Memory.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace KernelText;

constexpr uint64_t kUnbounded = UINT64_MAX;

// NOTE: static: the check runs exactly when memory may be short, and under
// an address-space limit a stack grown by these buffers could fault.
// Storage that is part of the program cannot fail.
char gPiece[4096];
CLineSplitter gLines;
CMountScanner gMounts;

// Hands the text of a kernel file to consume(piece), piece by piece; false
// when the file cannot be read to its end.
template <typename Consume>
bool ReadPieces(const char* path, Consume&& consume)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t got;
    while ((got = read(fd, gPiece, sizeof gPiece)) > 0)
        consume(std::string_view(gPiece, static_cast<size_t>(got)));
    close(fd);
    return got == 0;
}

// Calls visit(line) for every line of a kernel file.
template <typename Visit>
void ForEachLine(const char* path, Visit&& visit)
{
    ReadPieces(path, [&](std::string_view piece) { gLines.Feed(piece, visit); });
    gLines.End(visit);
}

// The number a file of one number holds; nothing for "max".
std::optional<uint64_t> FileNumber(const char* path)
{
    std::optional<uint64_t> found;
    bool first = true;
    ForEachLine(path, [&](std::string_view line) {
        if (first)
            found = WholeNumber(line);
        first = false;
    });
    return found;
}

uint64_t Headroom(uint64_t limit, uint64_t used)
{
    return limit > used ? limit - used : 0;
}

// Two sizes in kB from a kernel file of keyed lines ("MemAvailable:  8 kB"),
// in bytes: those of the first lines with each key.
std::pair<std::optional<uint64_t>, std::optional<uint64_t>> TwoSizes(const char* path, std::string_view firstKey,
                                                                     std::string_view secondKey)
{
    std::optional<uint64_t> first;
    std::optional<uint64_t> second;
    ForEachLine(path, [&](std::string_view line) {
        first = first ? first : KeyedNumber(line, firstKey, 1024);
        second = second ? second : KeyedNumber(line, secondKey, 1024);
    });
    return {first, second};
}

uint64_t MachineHeadroom()
{
    const auto [available, swapFree] = TwoSizes("/proc/meminfo", "MemAvailable:", "SwapFree:");
    if (!available)
        return kUnbounded;
    return *available + swapFree.value_or(0);
}

// The room under the address-space and data limits, with what is used of
// each from the process's status.
uint64_t LimitsHeadroom()
{
    const auto [size, data] = TwoSizes("/proc/self/status", "VmSize:", "VmData:");
    uint64_t least = kUnbounded;
    const std::pair<int, const std::optional<uint64_t>&> limits[] = {{RLIMIT_AS, size}, {RLIMIT_DATA, data}};
    for (const auto& [resource, used] : limits) {
        struct rlimit limit;
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && used)
            least = std::min(least, Headroom(limit.rlim_cur, *used));
    }
    return least;
}

// The file names of one hierarchy's limit, usage and reclaimable file cache.
struct CgroupFiles {
    Hierarchy hierarchy;
    const char* limit;
    const char* usage;
    const char* inactiveFile;
    const char* activeFile;
};

constexpr CgroupFiles kCgroupFiles[] = {
    {Hierarchy::V2, "memory.max", "memory.current", "inactive_file ", "active_file "},
    {Hierarchy::V1Memory, "memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file ",
     "total_active_file "},
};

// The folder of the process's cgroup in one hierarchy, and the length of its
// mount point: the walk up stops there.
struct CgroupFolder {
    bool found = false;
    char path[kMaxPath] = {};
    size_t mountLength = 0;
};

CgroupFolder gFolders[2];

// Whether dir + "/" + name fits a path; writes it to out.
bool Join(char (&out)[kMaxPath], const char* dir, const char* name)
{
    const size_t dirLength = std::strlen(dir);
    const size_t nameLength = std::strlen(name);
    if (dirLength + 1 + nameLength >= kMaxPath)
        return false;
    std::memcpy(out, dir, dirLength);
    out[dirLength] = '/';
    std::memcpy(out + dirLength + 1, name, nameLength + 1);
    return true;
}

// Finds, once, the process's cgroup folder in both hierarchies.
//
// NOTE: found once per process: the mount table of a busy machine is long,
// and a process does not move between cgroups of its own accord.
void FindCgroupFolders()
{
    static bool looked = false;
    if (looked)
        return;
    looked = true;
    static char own[2][kMaxPath];
    bool haveOwn[2] = {false, false};
    ForEachLine("/proc/self/cgroup", [&](std::string_view line) {
        for (int k = 0; k < 2; ++k) {
            const std::optional<std::string_view> path = OwnCgroup(line, kCgroupFiles[k].hierarchy);
            if (!haveOwn[k] && path && path->size() < kMaxPath) {
                std::memcpy(own[k], path->data(), path->size());
                own[k][path->size()] = '\0';
                haveOwn[k] = true;
            }
        }
    });
    ReadPieces("/proc/self/mountinfo", [](std::string_view piece) { gMounts.Feed(piece); });
    gMounts.End();
    for (int k = 0; k < 2; ++k) {
        const CgroupMount& mount = gMounts.Mount(kCgroupFiles[k].hierarchy);
        if (!haveOwn[k] || !mount.found)
            continue;
        // The mount may show a part of the hierarchy only (a container's
        // own); a cgroup outside that part cannot be reached through it.
        const char* relative = own[k];
        if (std::strcmp(mount.root, "/") != 0) {
            const size_t rootLength = std::strlen(mount.root);
            if (std::strncmp(own[k], mount.root, rootLength) != 0 ||
                (own[k][rootLength] != '/' && own[k][rootLength] != '\0'))
                continue;
            relative = own[k] + rootLength;
        }
        if (std::strcmp(relative, "/") == 0)
            relative = "";
        const size_t pointLength = std::strlen(mount.point);
        const size_t relativeLength = std::strlen(relative);
        if (pointLength + relativeLength >= kMaxPath)
            continue;
        CgroupFolder& folder = gFolders[k];
        std::memcpy(folder.path, mount.point, pointLength);
        std::memcpy(folder.path + pointLength, relative, relativeLength + 1);
        folder.mountLength = pointLength;
        folder.found = true;
    }
}

// The headroom of the cgroup at folder dir alone.
uint64_t LevelHeadroom(const CgroupFiles& files, const char* dir)
{
    char path[kMaxPath];
    const std::optional<uint64_t> limit = Join(path, dir, files.limit) ? FileNumber(path) : std::nullopt;
    const std::optional<uint64_t> usage = Join(path, dir, files.usage) ? FileNumber(path) : std::nullopt;
    if (!limit || !usage)
        return kUnbounded;
    // File cache is charged as usage, but the kernel gives it up on demand.
    uint64_t cache = 0;
    if (Join(path, dir, "memory.stat"))
        ForEachLine(path, [&](std::string_view line) {
            for (const char* key : {files.inactiveFile, files.activeFile})
                if (const std::optional<uint64_t> bytes = KeyedNumber(line, key, 1))
                    cache += std::min(*bytes, kUnbounded - cache);
        });
    return Headroom(*limit, *usage - std::min(*usage, cache));
}

// The least headroom of the process's cgroup and of every cgroup above it up
// to the root the mount shows.
uint64_t CgroupHeadroom(int k)
{
    const CgroupFolder& folder = gFolders[k];
    if (!folder.found)
        return kUnbounded;
    char dir[kMaxPath];
    std::memcpy(dir, folder.path, sizeof dir);
    uint64_t least = LevelHeadroom(kCgroupFiles[k], dir);
    // Each level up cuts the last name below the mount point.
    for (char* slash = std::strrchr(dir + folder.mountLength, '/'); slash != nullptr;
         slash = std::strrchr(dir + folder.mountLength, '/')) {
        *slash = '\0';
        least = std::min(least, LevelHeadroom(kCgroupFiles[k], dir));
    }
    return least;
}

}  // namespace

uint64_t AvailableMemory()
{
    FindCgroupFolders();
    uint64_t least = std::min(MachineHeadroom(), LimitsHeadroom());
    for (int k = 0; k < 2; ++k)
        least = std::min(least, CgroupHeadroom(k));
    return least;
}
