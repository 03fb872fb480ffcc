// The parsers of the memory check on canned kernel text: every form a
// machine shows.

#include "platform/KernelText.h"

#include <gtest/gtest.h>


namespace {

using namespace KernelText;

TEST(KernelTextTest, KeyedNumbersAndWholeNumbers)
{
    EXPECT_EQ(KeyedNumber("MemAvailable:   16384 kB", "MemAvailable:", 1024), 16384u * 1024);
    EXPECT_EQ(KeyedNumber("VmSize:\t  812 kB", "VmSize:", 1024), 812u * 1024);
    EXPECT_EQ(KeyedNumber("inactive_file 4096", "inactive_file ", 1), 4096u);
    EXPECT_EQ(KeyedNumber("total_inactive_file 4096", "inactive_file ", 1), std::nullopt);
    EXPECT_EQ(KeyedNumber("MemAvailable: kB", "MemAvailable:", 1024), std::nullopt);
    EXPECT_EQ(KeyedNumber("MemAvailable: 99999999999999999999 kB", "MemAvailable:", 1024), UINT64_MAX);
    // Kilobytes saturate only past the largest number of them that fits.
    EXPECT_EQ(KeyedNumber("SwapFree: 18014398509481983 kB", "SwapFree:", 1024), 18446744073709550592u);
    EXPECT_EQ(KeyedNumber("SwapFree: 18014398509481984 kB", "SwapFree:", 1024), UINT64_MAX);
    // In a whole file: the first line with the key and a number counts.
    const std::string_view stat = "total_inactive_file 1\nVmSize: none\ninactive_file 2\nVmSize: 3 kB\ninactive_file 4\n";
    EXPECT_EQ(KeyedNumber(stat, "inactive_file ", 1), 2u);
    EXPECT_EQ(KeyedNumber(stat, "VmSize:", 1024), 3u * 1024);
    EXPECT_EQ(KeyedNumber(stat, "active_file ", 1), std::nullopt);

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
    // A whole file: the first line of each hierarchy counts.
    const std::string_view v1 = "12:pids:/\n4:memory:/process_api/a1\n1:name=systemd:/\n0::/user.slice\n4:memory:/b\n";
    EXPECT_EQ(OwnCgroup(v1, Hierarchy::V2), "/user.slice");
    EXPECT_EQ(OwnCgroup(v1, Hierarchy::V1Memory), "/process_api/a1");
}

// A number read from a view cut out of a longer text ends with the view.
TEST(KernelTextTest, WholeNumbersEndWithTheirView)
{
    const std::string_view file = "536870912\n";
    EXPECT_EQ(WholeNumber(file.substr(0, 3)), 536u);
    EXPECT_EQ(WholeNumber(file.substr(0, 9)), 536870912u);
}

// The machine gives what is available and what swap has free; a cgroup its
// limit less what it holds, its reclaimable file cache counted as free.
TEST(KernelTextTest, RoomOfTheMachineAndOfACgroup)
{
    EXPECT_EQ(MachineRoom("MemTotal: 8000 kB\nMemAvailable: 3000 kB\nSwapTotal: 4000 kB\nSwapFree: 2500 kB\n"),
              5500u * 1024);
    EXPECT_EQ(MachineRoom("MemAvailable: 3000 kB\n"), 3000u * 1024);
    EXPECT_EQ(MachineRoom("MemTotal: 8000 kB\nSwapFree: 2500 kB\n"), std::nullopt);

    // 1000 held: 300 anonymous, 700 file cache (400 inactive, 300 active).
    const std::string_view v2Stat = "anon 300\nfile 700\nactive_file 300\ninactive_file 400\n";
    EXPECT_EQ(CgroupRoom(2000, 1000, v2Stat, "inactive_file ", "active_file "), 1700u);
    EXPECT_EQ(CgroupRoom(200, 1000, v2Stat, "inactive_file ", "active_file "), 0u);
    EXPECT_EQ(CgroupRoom(2000, 1000, "", "inactive_file ", "active_file "), 1000u);
    // More cache than usage, as the counters can read for a moment.
    EXPECT_EQ(CgroupRoom(2000, 500, v2Stat, "inactive_file ", "active_file "), 2000u);
}

}  // namespace
