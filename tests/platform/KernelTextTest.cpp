// The parsers of the memory check on canned kernel text: every form a
// machine shows, fed in pieces of every size.

#include "platform/KernelText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace KernelText;

// The lines a splitter hands on for text fed in pieces of size bytes.
std::vector<std::string> Lines(const std::string& text, size_t size)
{
    static CLineSplitter splitter;
    std::vector<std::string> lines;
    auto keep = [&](std::string_view line) { lines.emplace_back(line); };
    for (size_t at = 0; at < text.size(); at += size)
        splitter.Feed(std::string_view(text).substr(at, size), keep);
    splitter.End(keep);
    return lines;
}

// The mounts found in text fed in pieces of size bytes.
struct Found {
    std::string v2;  // "point root", or "" when none
    std::string v1;
};

Found Mounts(const std::string& text, size_t size)
{
    static CMountScanner scanner;
    scanner = CMountScanner();
    for (size_t at = 0; at < text.size(); at += size)
        scanner.Feed(std::string_view(text).substr(at, size));
    scanner.End();
    auto show = [](const CgroupMount& m) { return m.found ? std::string(m.point) + " " + m.root : std::string(); };
    return {show(scanner.Mount(Hierarchy::V2)), show(scanner.Mount(Hierarchy::V1Memory))};
}

const size_t kPieceSizes[] = {1, 2, 7, 4096, 1 << 20};

TEST(KernelTextTest, KeyedNumbersAndWholeNumbers)
{
    EXPECT_EQ(KeyedNumber("MemAvailable:   16384 kB", "MemAvailable:", 1024), 16384u * 1024);
    EXPECT_EQ(KeyedNumber("VmSize:\t  812 kB", "VmSize:", 1024), 812u * 1024);
    EXPECT_EQ(KeyedNumber("inactive_file 4096", "inactive_file ", 1), 4096u);
    EXPECT_EQ(KeyedNumber("total_inactive_file 4096", "inactive_file ", 1), std::nullopt);
    EXPECT_EQ(KeyedNumber("MemAvailable: kB", "MemAvailable:", 1024), std::nullopt);
    EXPECT_EQ(KeyedNumber("MemAvailable: 99999999999999999999 kB", "MemAvailable:", 1024), UINT64_MAX);
    EXPECT_EQ(KeyedNumber("SwapFree: 18014398509481984 kB", "SwapFree:", 1024), UINT64_MAX);

    EXPECT_EQ(WholeNumber("536870912\n"), 536870912u);
    EXPECT_EQ(WholeNumber("0"), 0u);
    EXPECT_EQ(WholeNumber("max\n"), std::nullopt);
    EXPECT_EQ(WholeNumber(""), std::nullopt);
    EXPECT_EQ(WholeNumber("12 34"), std::nullopt);
    // A limit beyond 64 bits is no limit: it saturates, exactly at the top.
    EXPECT_EQ(WholeNumber("18446744073709551614"), UINT64_MAX - 1);
    EXPECT_EQ(WholeNumber("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(WholeNumber("18446744073709551616\n"), UINT64_MAX);
    EXPECT_EQ(WholeNumber("99999999999999999999999"), UINT64_MAX);
}

TEST(KernelTextTest, OwnCgroupOfEachHierarchy)
{
    struct Case {
        const char* line;
        std::optional<std::string_view> v2;
        std::optional<std::string_view> v1;
    };
    const Case cases[] = {
        {"0::/user.slice/user-1000.slice/session-2.scope", "/user.slice/user-1000.slice/session-2.scope", std::nullopt},
        {"0::/", "/", std::nullopt},
        {"4:memory:/docker/0123abcd", std::nullopt, "/docker/0123abcd"},
        {"7:cpu,memory,pids:/a:b c", std::nullopt, "/a:b c"},
        {"9:memoryx:/a", std::nullopt, std::nullopt},
        {"1:name=systemd:/init.scope", std::nullopt, std::nullopt},
        {"12::/not-v2", std::nullopt, std::nullopt},
        {"no colons", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(OwnCgroup(c.line, Hierarchy::V2), c.v2);
        EXPECT_EQ(OwnCgroup(c.line, Hierarchy::V1Memory), c.v1);
    }
    EXPECT_TRUE(ListHolds("rw,memory", "memory"));
    EXPECT_FALSE(ListHolds("rw,memory_recursiveprot", "memory"));
    EXPECT_FALSE(ListHolds("", "memory"));
}

TEST(KernelTextTest, LinesArriveWholeWhateverThePiecesAndOverlongOnesArePassedOver)
{
    const std::string overlong(CLineSplitter::kMaxLine + 1, 'x');
    const std::string text = "first\n\nthird line\n" + overlong + "\nlast, no newline";
    for (const size_t size : kPieceSizes) {
        SCOPED_TRACE(testing::Message() << "pieces of " << size);
        EXPECT_EQ(Lines(text, size), (std::vector<std::string>{"first", "third line", "last, no newline"}));
    }
    const std::string longest(CLineSplitter::kMaxLine, 'y');
    EXPECT_EQ(Lines(longest + "\n", 100), std::vector<std::string>{longest});
}

TEST(KernelTextTest, MountsOfEveryKindOfMachine)
{
    const std::string v2 =
        "30 24 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
        "rw,nsdelegate,memory_recursiveprot\n";
    const std::string v1 =
        "24 30 0:22 / /sys/fs/cgroup ro,nosuid,nodev,noexec shared:9 - tmpfs tmpfs ro,mode=755\n"
        "33 24 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:13 - cgroup cgroup rw,cpu,cpuacct\n"
        "35 24 0:31 / /sys/fs/cgroup/memory rw,nosuid,nodev,noexec,relatime shared:15 - cgroup cgroup rw,memory\n";
    const std::string hybrid =
        "25 24 0:23 / /sys/fs/cgroup/unified rw,nosuid shared:10 - cgroup2 cgroup2 rw,nsdelegate\n" + v1;
    // In a container: its own part of the hierarchy, no optional fields.
    const std::string container = "1183 1180 0:31 /docker/0123abcd /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup "
                                  "rw,memory\n";
    const std::string escaped = "40 24 0:35 / /mnt/my\\040cgroups\\134x rw shared:20 - cgroup2 none rw\n";
    // Overlay roots list many folders; busy machines mount thousands of things.
    std::string overlay = "1 0 0:50 / / rw,relatime master:1 - overlay overlay rw,lowerdir=";
    for (int i = 0; i < 3000; ++i)
        overlay += "/var/lib/docker/overlay2/l/LAYER" + std::to_string(i) + ":";
    overlay += ",upperdir=/u,workdir=/w\n";
    std::string many;
    for (int i = 0; i < 2000; ++i)
        many += std::to_string(100 + i) + " 1 0:" + std::to_string(i) + " / /run/user/" + std::to_string(i) +
                " rw,nosuid shared:" + std::to_string(i) + " - tmpfs tmpfs rw,size=1024k,mode=700\n";
    // A mount point no path can name.
    const std::string tooLong = "50 24 0:40 / /" + std::string(KernelText::kMaxPath, 'p') + " rw - cgroup2 c rw\n";

    struct Case {
        const char* what;
        std::string text;
        Found expected;
    };
    const Case cases[] = {
        {"v2", v2, {"/sys/fs/cgroup /", ""}},
        {"v1", v1, {"", "/sys/fs/cgroup/memory /"}},
        {"hybrid", hybrid, {"/sys/fs/cgroup/unified /", "/sys/fs/cgroup/memory /"}},
        {"container", container, {"", "/sys/fs/cgroup/memory /docker/0123abcd"}},
        {"escaped mount point", escaped, {"/mnt/my cgroups\\x /", ""}},
        {"after a long overlay line", overlay + v2, {"/sys/fs/cgroup /", ""}},
        {"past 64 KiB of mounts, no final newline", many + v1.substr(0, v1.size() - 1),
         {"", "/sys/fs/cgroup/memory /"}},
        {"a mount point too long, then a usable one", tooLong + v2, {"/sys/fs/cgroup /", ""}},
        {"the first of two counts", v2 + escaped, {"/sys/fs/cgroup /", ""}},
        {"nothing of either", many, {"", ""}},
    };
    for (const Case& c : cases) {
        for (const size_t size : kPieceSizes) {
            SCOPED_TRACE(testing::Message() << c.what << ", pieces of " << size);
            const Found found = Mounts(c.text, size);
            EXPECT_EQ(found.v2, c.expected.v2);
            EXPECT_EQ(found.v1, c.expected.v1);
        }
    }
    EXPECT_GT(overlay.size(), size_t(64) << 10);
    EXPECT_GT(many.size(), size_t(64) << 10);
}

}  // namespace
