// The platform layer's answers on the machine the tests run on.

#include "TgaFiles.h"
#include "platform/CgroupTree.h"
#include "platform/Cores.h"
#include "platform/Files.h"
#include "platform/LargeBlocks.h"
#include "platform/Memory.h"
#include "platform/TemporaryName.h"
#include "support/Child.h"
#include "support/Limits.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <unistd.h>
#else
#include <windows.h>
#include <sddl.h>
#endif
#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#endif

namespace {

// Every block starts with every byte 0, also where a block just written and
// released lay.
TEST(PlatformTest, LargeBlocksAreAlignedZeroedAndWritable)
{
    for (const size_t bytes : {kLargeBlockAlign, 3 * kLargeBlockAlign, 3 * kLargeBlockAlign}) {
        auto* block = static_cast<uint8_t*>(AllocateLargeBlock(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kLargeBlockAlign, 0u);
        EXPECT_TRUE(std::all_of(block, block + bytes, [](uint8_t b) { return b == 0; }));
        std::memset(block, 0x5A, bytes);
        ReleaseLargeBlock(block, bytes);
    }
    ReleaseLargeBlock(nullptr, 0);
}

TEST(PlatformTest, AvailableMemoryIsBoundByTheProcesssLimit)
{
    EXPECT_GT(AvailableMemory(), uint64_t(16) << 20);
#if defined(_WIN32)
    GTEST_SKIP() << "a memory limit is tried in a forked child, and Windows has no fork";
#else
    if (const char* why = WhyMemoryCannotBeLimited())
        GTEST_SKIP() << why;
    constexpr uint64_t kMore = uint64_t(256) << 20;
    // What the process may still fill lies within its limit, whatever part
    // of the limit each system tells is used.
    const RunResult result = RunInChild([] {
        const uint64_t limit = LimitMemory(kMore);
        std::_Exit(AvailableMemory() <= limit ? 0 : 3);
    });
    EXPECT_EQ(result.status, 0);
#endif
}

// The kernel tells the address-space limit and the address space in use to
// the byte, so the Linux check must give exactly their difference, with
// standard input closed too (as under cron): its first kernel file then
// opens as descriptor 0.
TEST(PlatformTest, AvailableMemoryIsExactlyTheRoomUnderTheAddressSpaceLimit)
{
#if !defined(TGA_LINUX_MEMORY_CHECK)
    GTEST_SKIP() << "only Linux's check reads the address space in use";
#else
    if (const char* why = WhyMemoryCannotBeLimited())
        GTEST_SKIP() << why;
    for (const bool inputClosed : {false, true}) {
        SCOPED_TRACE(inputClosed ? "standard input closed" : "standard input open");
        const RunResult result = RunInChild([inputClosed] {
            if (inputClosed)
                close(0);
            const uint64_t limit = LimitMemory(uint64_t(64) << 20);
            // Reading the figure may itself grow the address space; a try
            // counts only when it did not.
            for (int tries = 0; tries < 10; ++tries) {
                const uint64_t used = MemoryInUse();
                const uint64_t told = AvailableMemory();
                if (MemoryInUse() == used)
                    std::_Exit(told == limit - used ? 0 : 3);
            }
            std::_Exit(4);
        });
        EXPECT_EQ(result.status, 0);
    }
#endif
}

#if defined(TGA_LINUX_MEMORY_CHECK)
// Makes the calling process root of a user namespace of its own, mapped to
// its own user and group, with a mount namespace of its own; false when
// the system allows neither that nor, for root, a mount namespace alone.
bool OwnMountNamespace()
{
    if (unshare(CLONE_NEWNS) == 0)
        return true;
    const std::string uid = std::to_string(getuid());
    const std::string gid = std::to_string(getgid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    const auto put = [](const char* path, const std::string& text) {
        const int fd = open(path, O_WRONLY);
        const bool put = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0)
            close(fd);
        return put;
    };
    return put("/proc/self/uid_map", "0 " + uid + " 1") && put("/proc/self/setgroups", "deny") &&
           put("/proc/self/gid_map", "0 " + gid + " 1");
}
#endif

// Where the system tells nothing, an empty meminfo and cgroup file (empty
// files mounted over them in a mount namespace of the child's own) and no
// address-space or data limit, the check tells no bound at all.
TEST(PlatformTest, AvailableMemoryIsUnboundWhenNothingIsTold)
{
#if !defined(TGA_LINUX_MEMORY_CHECK)
    GTEST_SKIP() << "only Linux's check reads the kernel's files";
#else
    TempDir dir;
    WriteBytes(dir.Path("empty"), {});
    const std::string empty = dir.Path("empty");
    constexpr int kCannot = 5;
    const RunResult result = RunInChild([&empty] {
        if (!OwnMountNamespace() || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            std::_Exit(kCannot);
        const std::string cgroup = "/proc/" + std::to_string(getpid()) + "/cgroup";
        for (const std::string& told : {std::string("/proc/meminfo"), cgroup}) {
            if (mount(empty.c_str(), told.c_str(), nullptr, MS_BIND, nullptr) != 0)
                std::_Exit(kCannot);
        }
        const struct rlimit none = {RLIM_INFINITY, RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &none) != 0 || setrlimit(RLIMIT_DATA, &none) != 0)
            std::_Exit(kCannot);
        std::_Exit(AvailableMemory() == UINT64_MAX ? 0 : 3);
    });
    if (result.status == kCannot)
        GTEST_SKIP() << "this system lets the tests mount nothing over the kernel's files, or keeps a hard limit";
    EXPECT_EQ(result.status, 0);
#endif
}

// A released block gives its memory back, the trimmed ends of its mapping
// included: many more blocks than the limit holds at once can be had one
// after another, of 64 MiB and of a single alignment.
TEST(PlatformTest, ReleasedLargeBlocksCanBeHadAgainUnderALimit)
{
#if defined(_WIN32)
    GTEST_SKIP() << "a memory limit is tried in a forked child, and Windows has no fork";
#else
    if (const char* why = WhyMemoryCannotBeLimited())
        GTEST_SKIP() << why;
    struct Case {
        size_t block;
        uint64_t limit;
        int cycles;
    };
    const Case cases[] = {{size_t(64) << 20, uint64_t(1) << 30, 100}, {kLargeBlockAlign, uint64_t(32) << 20, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.block << "-byte blocks");
        const RunResult result = RunInChild([&c] {
            LimitMemory(c.limit);
            for (int cycle = 0; cycle < c.cycles; ++cycle) {
                void* block = AllocateLargeBlock(c.block);
                if (block == nullptr)
                    std::_Exit(3);
                std::memset(block, 1, 4096);
                ReleaseLargeBlock(block, c.block);
            }
            std::_Exit(0);
        });
        EXPECT_EQ(result.status, 0);
    }
#endif
}

TEST(PlatformTest, BytesLeftInARegularFileFromItsPosition)
{
    TempDir dir;
    WriteBytes(dir.Path("ten"), Bytes(10, 1));
    FILE* file = std::fopen(dir.Path("ten").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    uint64_t left = 0;
    ASSERT_TRUE(BytesLeftInFile(file, left));
    EXPECT_EQ(left, 10u);
    uint8_t three[3];
    ASSERT_EQ(std::fread(three, 1, 3, file), 3u);
    ASSERT_TRUE(BytesLeftInFile(file, left));
    EXPECT_EQ(left, 7u);
    // Past the end, nothing is left.
    ASSERT_EQ(std::fseek(file, 20, SEEK_SET), 0);
    ASSERT_TRUE(BytesLeftInFile(file, left));
    EXPECT_EQ(left, 0u);
    std::fclose(file);
}

#if defined(_WIN32)
// A test.tga's access list, attributes and creation time as Windows tells
// them.
struct FileLooks {
    std::string access;
    DWORD attributes = 0;
    ULONGLONG created = 0;
};

FileLooks LooksOf(const std::string& path)
{
    FileLooks looks;
    looks.attributes = GetFileAttributesA(path.c_str());
    DWORD size = 0;
    GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<BYTE> descriptor(size + 1);
    char* text = nullptr;
    if (GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size) &&
        ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor.data(), SDDL_REVISION_1,
                                                             DACL_SECURITY_INFORMATION, &text, nullptr)) {
        looks.access = text;
        LocalFree(text);
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        looks.created = (ULONGLONG{data.ftCreationTime.dwHighDateTime} << 32) | data.ftCreationTime.dwLowDateTime;
    return looks;
}

// Gives path an access list of its own (everyone may read, nothing is
// inherited), the hidden and archive attributes and a creation time of
// 2001.
void GiveLooks(const std::string& path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FA;;;BA)(A;;FA;;;OW)(A;;FR;;;WD)",
                                                                     SDDL_REVISION_1, &descriptor, nullptr));
    const bool secured = SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor) != 0;
    LocalFree(descriptor);
    ASSERT_TRUE(secured);
    const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const ULONGLONG created = 126227808000000000ULL;  // 2001-01-01, in 100 ns steps from 1601
    FILETIME time{static_cast<DWORD>(created), static_cast<DWORD>(created >> 32)};
    const bool timed = SetFileTime(file, &time, nullptr, nullptr) != 0;
    CloseHandle(file);
    ASSERT_TRUE(timed);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
}

// Writes three bytes to path through a replacement and commits it.
void ReplaceWithThreeBytes(const std::string& path)
{
    Replacement names;
    FILE* file = OpenReplacement(path.c_str(), names);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite("new", 1, 3, file), 3u);
    ASSERT_EQ(std::fclose(file), 0);
    int kept = kNoFile;
    EXPECT_TRUE(CommitReplacement(names, kept));
    ReleaseReplacement(names);
}

// Whether this runs under Wine, whose ntdll names itself.
bool UnderWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The new file takes an old one's place, and a name with no file yet, under
// the bare name the program gives; it keeps what the old one was to Windows:
// its access list, its attributes and its creation time.
TEST(PlatformTest, ReplacementKeepsTheOldFilesAccessAttributesAndCreationTime)
{
    TempDir dir;
    const std::string folder = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.Path());
    ReplaceWithThreeBytes("fresh.tga");
    WriteBytes("test.tga", Bytes(10, 1));
    GiveLooks("test.tga");
    const FileLooks before = LooksOf("test.tga");
    ReplaceWithThreeBytes("test.tga");
    const FileLooks after = LooksOf("test.tga");
    const Bytes fresh = ReadBytes("fresh.tga"), replaced = ReadBytes("test.tga");
    SetFileAttributesA("test.tga", FILE_ATTRIBUTE_NORMAL);
    std::filesystem::current_path(folder);
    EXPECT_TRUE(fresh == (Bytes{'n', 'e', 'w'}));
    EXPECT_TRUE(replaced == (Bytes{'n', 'e', 'w'}));
    if (UnderWine())
        GTEST_SKIP() << "Wine stores no access list, and its ReplaceFile keeps neither attributes nor creation time";
    EXPECT_EQ(after.access, before.access);
    EXPECT_EQ(after.attributes, before.attributes);
    EXPECT_EQ(after.created, before.created);
}
#endif

// A process pinned to fewer cores than the machine has (taskset, a
// container's cpuset) counts only those.
TEST(PlatformTest, UsableCoresAreThoseTheProcessMayRunOn)
{
    EXPECT_GE(UsableCores(), 1u);
#if !defined(__linux__)
    GTEST_SKIP() << "pinning is tried on Linux";
#else
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // The first one, two and three cores of those this process may run on.
    for (const int pinned : {1, 2, 3}) {
        if (CPU_COUNT(&allowed) < pinned)
            continue;
        SCOPED_TRACE(testing::Message() << pinned << " cores");
        const RunResult result = RunInChild([pinned] {
            PinToFirstCpus(pinned);
            std::_Exit(UsableCores() == static_cast<unsigned>(pinned) ? 0 : 3);
        });
        EXPECT_EQ(result.status, 0);
    }
#endif
}

// The temporary names follow from the seed alone, each the target's name
// and a suffix of its own. The first file made ends the search, descriptor 0
// as well as any other; so does a name refused for another reason than
// being taken; after every name was taken, no other is tried. A search that
// fails leaves no name, so that no name only tried is taken for a file made.
TEST(PlatformTest, TemporaryNamesAreTriedInOrderAndAtMostAHundred)
{
    struct Case {
        const char* what;
        int taken;    // names taken before the first one offered
        int made;     // what the first name not taken gives
        int refusal;  // errno with it when made is -1
        int tries;
    };
    const Case cases[] = {
        {"the first name free", 0, 5, 0, 1},
        {"descriptor 0 after three taken names", 3, 0, 0, 4},
        {"a name refused", 1, -1, EACCES, 2},
        {"every name taken", kTemporaryAttempts, -1, 0, kTemporaryAttempts},
    };
    const std::string target = "folder/out.tga";
    std::vector<std::string> firstNames;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> tried;
        char name[64];
        const int result = CreateBeside(target.c_str(), name, 1234u, [&](const char* offered) {
            tried.push_back(offered);
            if (static_cast<int>(tried.size()) <= c.taken) {
                errno = EEXIST;
                return -1;
            }
            errno = c.refusal;
            return c.made;
        });
        EXPECT_EQ(static_cast<int>(tried.size()), c.tries);
        EXPECT_EQ(result, c.made);
        EXPECT_EQ(std::string(name), c.made >= 0 ? tried.back() : "");
        EXPECT_EQ(std::set<std::string>(tried.begin(), tried.end()).size(), tried.size());
        for (const std::string& offered : tried)
            EXPECT_TRUE(std::regex_match(offered, std::regex("folder/out\\.tga\\.[0-9a-f]{8}\\.tmp"))) << offered;
        firstNames.push_back(tried.front());
    }
    EXPECT_EQ(std::set<std::string>(firstNames.begin(), firstNames.end()).size(), 1u);
}

#if defined(TGA_LINUX_MEMORY_CHECK)
// A cgroup tree of its own: the least room of the process's cgroup and of
// those above it counts, and a path too long to join to the mount point
// leaves the mount point's limit, never none.
TEST(PlatformTest, CgroupRoomIsTheLeastOfEveryLevelUp)
{
    TempDir tree;
    const std::string mount = tree.Path("cgroup");
    auto level = [](const std::string& dir, const char* limit, const char* usage) {
        std::filesystem::create_directories(dir);
        WriteBytes(dir + "/memory.max", Bytes(limit, limit + std::strlen(limit)));
        WriteBytes(dir + "/memory.current", Bytes(usage, usage + std::strlen(usage)));
        const std::string stat = "inactive_file 100\nactive_file 50\n";
        WriteBytes(dir + "/memory.stat", Bytes(stat.begin(), stat.end()));
    };
    level(mount, "5000\n", "1000\n");
    level(mount + "/a", "max\n", "900\n");
    level(mount + "/a/b", "3000\n", "800\n");
    const CgroupTree v2 = {KernelText::Hierarchy::V2, mount.c_str(), "memory.max", "memory.current",
                           "inactive_file ", "active_file "};
    EXPECT_EQ(CgroupHeadroom(v2, "0::/a/b\n"), 3000u - 650u);
    EXPECT_EQ(CgroupHeadroom(v2, "0::/a\n"), 5000u - 850u);
    EXPECT_EQ(CgroupHeadroom(v2, "0::/\n"), 5000u - 850u);
    EXPECT_EQ(CgroupHeadroom(v2, "1:memory:/a/b\n"), UINT64_MAX);
    EXPECT_EQ(CgroupHeadroom(v2, ""), UINT64_MAX);
    // A joined folder that is missing (a container that sees only its own
    // part of the tree at the mount point) makes the mount point the
    // process's cgroup, even where a folder of the path's first name exists.
    level(mount + "/c", "2000\n", "100\n");
    EXPECT_EQ(CgroupHeadroom(v2, "0::/c/gone\n"), 5000u - 850u);
    // Paths that, with the mount point, are exactly and more than a path's
    // longest (4095 bytes and a NUL).
    for (const size_t total : {size_t(4095), size_t(4096), size_t(4106)}) {
        SCOPED_TRACE(total);
        const std::string path = "/" + std::string(total - mount.size() - 1, 'x');
        EXPECT_EQ(CgroupHeadroom(v2, "0::" + path + "\n"), 5000u - 850u);
    }
    // A cgroup whose limit and usage files have paths of exactly the longest
    // length is read: its folder is 4084 bytes, the names are 10.
    std::string deep = "/d";
    while (mount.size() + deep.size() < 4084)
        deep += std::string(std::min<size_t>(200, 4084 - mount.size() - deep.size() - 1), 'd') + "/";
    deep.pop_back();
    deep += "d";
    ASSERT_EQ(mount.size() + deep.size(), 4084u);
    std::filesystem::create_directories(mount + deep);
    WriteBytes(mount + deep + "/memory.max", Bytes{'7', '0', '0', '\n'});
    WriteBytes(mount + deep + "/memory.cur", Bytes{'1', '0', '0', '\n'});
    const CgroupTree evenNames = {KernelText::Hierarchy::V2, mount.c_str(), "memory.max", "memory.cur",
                                  "inactive_file ", "active_file "};
    EXPECT_EQ(CgroupHeadroom(evenNames, "0::" + deep + "\n"), 600u);
}
#endif

}  // namespace
