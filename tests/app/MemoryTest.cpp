// Pictures the machine cannot hold are refused with the program's own line,
// before they are touched: under a memory cgroup (where one is delegated to
// the test), and under every limit of the address space between the
// program's start and the end of its conversion. No allocation may kill or
// abort the program.

#if defined(_WIN32)
#include <gtest/gtest.h>

// NOTE: memory cgroups and address-space limits are Linux's own. Windows
// refuses what a job object's memory limit does not allow at the allocation
// itself; the decoder's tests show that refusal as "Out of memory".
TEST(MemoryTest, CgroupsAndAddressSpaceLimits)
{
    GTEST_SKIP() << "memory cgroups and address-space limits are Linux's; a job object's limit is tested with the decoder";
}
#else
#include "app/ConversionRun.h"
#include "TgaFiles.h"
#include "support/Decoded.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// A 32-bit run-length picture of width x height pixels in runs of up to 128
// equal pixels (blue 1, green 2, red 3, alpha 4): a small file for a large
// picture.
Bytes RunsFile(uint16_t width, uint16_t height)
{
    TgaHeaderFields f;
    f.imageType = 10;
    f.pixelDepth = 32;
    f.descriptor = 8;
    f.width = width;
    f.height = height;
    Bytes body;
    for (uint64_t left = uint64_t(width) * height; left > 0;) {
        const uint64_t n = std::min<uint64_t>(left, 128);
        body.insert(body.end(), {static_cast<uint8_t>(0x80 | (n - 1)), 1, 2, 3, 4});
        left -= n;
    }
    return TgaFile(f, body);
}

// Whether the cgroup at dir is given to this process to make cgroups in:
// systemd marks a delegated one so, and a user other than root may write
// only where it was given the folder.
bool Delegated(const std::string& dir)
{
    for (const char* mark : {"trusted.delegate", "user.delegate"}) {
        char value[2] = {};
        if (getxattr(dir.c_str(), mark, value, sizeof value) == 1 && value[0] == '1')
            return true;
    }
    return geteuid() != 0 && access(dir.c_str(), W_OK) == 0;
}

// The cgroup folders, v2 or v1's memory hierarchy, the test's own cgroup is
// in.
std::vector<std::string> OwnCgroups()
{
    std::vector<std::string> dirs;
    std::ifstream cgroups("/proc/self/cgroup");
    std::string line;
    while (std::getline(cgroups, line)) {
        const size_t first = line.find(':');
        const size_t second = line.find(':', first + 1);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string own = line.substr(second + 1);
        if (controllers.empty() && FileExists("/sys/fs/cgroup/cgroup.controllers"))
            dirs.push_back("/sys/fs/cgroup" + own);
        else if (("," + controllers + ",").find(",memory,") != std::string::npos)
            dirs.push_back("/sys/fs/cgroup/memory" + own);
    }
    return dirs;
}

// A memory cgroup of its own with a limit, made and removed only in a
// cgroup delegated to the test: the one named by TGA_TEST_CGROUP, or the
// test's own when it is delegated. No other cgroup of the machine's is
// touched.
class MemoryCgroup {
public:
    explicit MemoryCgroup(uint64_t limitBytes)
    {
        std::vector<std::string> parents;
        if (const char* given = std::getenv("TGA_TEST_CGROUP"); given != nullptr && *given != '\0') {
            parents.push_back(given);
        } else {
            for (const std::string& own : OwnCgroups()) {
                if (Delegated(own))
                    parents.push_back(own);
                else
                    why = "the test's cgroup " + own +
                          " is not delegated to it; name a delegated memory cgroup in TGA_TEST_CGROUP";
            }
        }
        for (const std::string& parent : parents) {
            why.clear();
            const std::string dir = parent + "/tga-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
            if (mkdir(dir.c_str(), 0755) != 0) {
                why = "cannot make a cgroup below " + parent + ": " + std::strerror(errno);
                continue;
            }
            const bool v2 = FileExists(dir + "/memory.max");
            const std::string limit = std::to_string(limitBytes);
            const bool limited = v2 ? WriteText(dir + "/memory.max", limit) && WriteText(dir + "/memory.swap.max", "0")
                                    : WriteText(dir + "/memory.limit_in_bytes", limit) &&
                                          (!FileExists(dir + "/memory.memsw.limit_in_bytes") ||
                                           WriteText(dir + "/memory.memsw.limit_in_bytes", limit));
            if (!v2 && !FileExists(dir + "/memory.limit_in_bytes"))
                why = "the cgroup at " + parent + " has no memory controller for its children";
            else if (!limited)
                why = "cannot set a memory limit in " + dir;
            if (limited && why.empty()) {
                path = dir;
                return;
            }
            rmdir(dir.c_str());
        }
        if (why.empty())
            why = "no memory cgroup hierarchy in /proc/self/cgroup";
    }
    ~MemoryCgroup()
    {
        if (!path.empty())
            rmdir(path.c_str());
    }
    MemoryCgroup(const MemoryCgroup&) = delete;
    MemoryCgroup& operator=(const MemoryCgroup&) = delete;

    bool Made() const { return !path.empty(); }
    const std::string& Why() const { return why; }
    // Moves the calling process into the cgroup.
    void Join() const
    {
        if (!WriteText(path + "/cgroup.procs", std::to_string(getpid())))
            _exit(125);
    }

private:
    inline static int count = 0;
    std::string path;
    std::string why;
};

TEST(MemoryTest, UnderAMemoryCgroupWhatFitsConvertsAndTheRestIsRefused)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own memory would count against the cgroup's limit";
#endif
    constexpr uint64_t kLimit = uint64_t(512) << 20;
    struct Case {
        uint16_t side;
        bool converts;
    };
    // A 1 GiB picture cannot fit; a 256 MiB one fits, as only one picture is
    // held at a time.
    for (const Case c : {Case{16384, false}, Case{8192, true}}) {
        SCOPED_TRACE(testing::Message() << c.side << " x " << c.side << " under 512 MiB");
        const MemoryCgroup cgroup(kLimit);
        if (!cgroup.Made())
            GTEST_SKIP() << cgroup.Why();
        TempDir dir;
        WriteBytes(dir.Path("image2.tga"), RunsFile(c.side, c.side));
        const RunResult result = RunConversion(dir, 120, [&] { cgroup.Join(); });
        EXPECT_EQ(result.status, 1);
        if (!c.converts) {
            EXPECT_EQ(result.out, "TGA image2.tga : Out of memory\n");
            EXPECT_FALSE(FileExists(dir.Path("test.tga")));
            continue;
        }
        EXPECT_TRUE(IsConvertedLine(result.out)) << result.out;
        const Picture back = LoadPicture(dir.Path("test.tga"));
        EXPECT_EQ(back.width, c.side);
        EXPECT_EQ(back.height, c.side);
        EXPECT_EQ(std::count(back.pixels.begin(), back.pixels.end(), CColor(3, 2, 1, 4)), int64_t(c.side) * c.side);
    }
}

// A colour map of the most entries, 65535 of 32 bits, for a small picture.
Bytes LargestMapFile()
{
    TgaHeaderFields f;
    f.colorMapType = 1;
    f.imageType = 1;
    f.colorMapLength = 65535;
    f.colorMapEntrySize = 32;
    f.pixelDepth = 16;
    f.width = 32;
    f.height = 32;
    Bytes body;
    for (uint32_t k = 0; k < 65535; ++k)
        body.insert(body.end(), {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8), 7, 255});
    for (uint32_t k = 0; k < 32 * 32; ++k)
        body.insert(body.end(), {static_cast<uint8_t>(k * 61), static_cast<uint8_t>(k * 61 >> 8)});
    return TgaFile(f, body);
}

// Under every address-space limit in 4 KiB steps from the least the program
// starts under to the least it converts under, the run ends with one line:
// the conversion's, or a failure's, never a crash. The sweep of the large
// picture must cross its allocation; under some limit of the sweep of the
// largest map, the map cannot be had, which is "Out of memory".
TEST(MemoryTest, EveryAddressSpaceLimitEndsWithOneLine)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs the whole address space";
#endif
    struct Case {
        const char* what;
        Bytes file;
        rlim_t leastSwept;
        bool someOutOfMemory;
    };
    const Case cases[] = {
        {"a picture of 1024 x 1024 in runs", RunsFile(1024, 1024), rlim_t(4) << 20, false},
        {"the largest colour map", LargestMapFile(), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteBytes(dir.Path("image2.tga"), c.file);
        auto runUnder = [&](rlim_t bytes) {
            return RunConversion(dir, 10, [bytes] {
                const struct rlimit limit = {bytes, bytes};
                setrlimit(RLIMIT_AS, &limit);
            });
        };
        // The least limit at which test holds, between low and high.
        auto least = [&](rlim_t low, rlim_t high, auto test) {
            while (high - low > 4096) {
                const rlim_t middle = (low + high) / 2 / 4096 * 4096;
                (test(runUnder(middle)) ? high : low) = middle;
            }
            return high;
        };
        constexpr rlim_t kPlenty = rlim_t(1) << 30;
        ASSERT_TRUE(IsConvertedLine(runUnder(kPlenty).out));
        // Below the first, the program cannot even be loaded.
        const rlim_t starts = least(0, kPlenty, [](const RunResult& r) { return !r.out.empty(); });
        const rlim_t converts = least(starts, kPlenty, [](const RunResult& r) { return IsConvertedLine(r.out); });
        int outOfMemory = 0;
        for (rlim_t bytes = starts; bytes <= converts; bytes += 4096) {
            const RunResult result = runUnder(bytes);
            ASSERT_EQ(result.status, 1) << "under " << bytes << " bytes: " << result.out;
            ASSERT_TRUE(IsConvertedLine(result.out) || IsOneFailureLine(result.out))
                << "under " << bytes << " bytes: " << result.out;
            outOfMemory += result.out == "TGA image2.tga : Out of memory\n";
        }
        EXPECT_GT(converts - starts, c.leastSwept);
        if (c.someOutOfMemory) {
            EXPECT_GT(outOfMemory, 0);
        }
    }
}

}  // namespace
#endif
