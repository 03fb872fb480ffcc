#include "Pictures.h"
#include "TgaFiles.h"
#include "app/ConversionRun.h"
#include "support/TempDir.h"
#include "tga/TGA.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#endif

// The program replaces test.tga only with a whole new file: whatever fails
// on the way, an earlier test.tga keeps its bytes and nothing else is left.

namespace {

namespace fs = std::filesystem;

// The names in a folder, sorted.
std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using Names = std::vector<std::string>;

// An earlier test.tga of another picture, as a run would have left it.
const Bytes& EarlierOutput()
{
    static const Bytes bytes = [] {
        TempDir made;
        const CColorArray pixels = DrawPicture(PictureKind::Flat, 20, 10);
        gTGA.Save(made.Path("test.tga").c_str(), 20, 10, pixels.Get(), true);
        return ReadBytes(made.Path("test.tga"));
    }();
    return bytes;
}

void PutInput(const TempDir& dir, int32_t width, int32_t height)
{
    const CColorArray pixels = DrawPicture(PictureKind::Photo, width, height);
    gTGA.Save(dir.Path("image2.tga").c_str(), width, height, pixels.Get(), false);
}

// A test.tga that is a link stays a link, to the file that now holds the
// new picture; a test.tga of mode 0600 keeps it.
TEST(ReplacementTest, LinksAndPermissionBitsStay)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows files have neither POSIX links nor permission bits";
#else
    TempDir expected;
    PutInput(expected, 30, 20);
    ASSERT_TRUE(IsConvertedLine(RunConversion(expected).out));
    const Bytes converted = ReadBytes(expected.Path("test.tga"));

    TempDir dir;
    PutInput(dir, 30, 20);
    fs::create_directory(dir.Path("elsewhere"));
    WriteBytes(dir.Path("elsewhere/real.tga"), EarlierOutput());
    fs::create_symlink("elsewhere/real.tga", dir.Path("test.tga"));
    ASSERT_EQ(chmod(dir.Path("elsewhere/real.tga").c_str(), 0600), 0);
    ASSERT_TRUE(IsConvertedLine(RunConversion(dir).out));
    EXPECT_TRUE(fs::is_symlink(dir.Path("test.tga")));
    EXPECT_EQ(fs::read_symlink(dir.Path("test.tga")), "elsewhere/real.tga");
    EXPECT_TRUE(ReadBytes(dir.Path("elsewhere/real.tga")) == converted);
    EXPECT_EQ(Listing(dir.Path("elsewhere")), Names{"real.tga"});
    struct stat status;
    ASSERT_EQ(stat(dir.Path("elsewhere/real.tga").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
#endif
}

// A read-only test.tga is refused as it always was, and stays as it was.
// POSIX runs it as a user without root's right to write anything, in a
// read-only folder too.
TEST(ReplacementTest, ReadOnlyOutputIsRefusedUntouched)
{
    struct Case {
        const char* what;
        bool readOnlyFolder;
    };
    for (const Case& c : {Case{"read-only test.tga", false}, Case{"read-only folder", true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        PutInput(dir, 30, 20);
        WriteBytes(dir.Path("test.tga"), EarlierOutput());
#if defined(_WIN32)
        if (c.readOnlyFolder)
            continue;  // a Windows folder's read-only attribute keeps no file from being made in it
        fs::permissions(dir.Path("test.tga"), fs::perms::owner_read);
        const RunResult result = RunConversion(dir);
        fs::permissions(dir.Path("test.tga"), fs::perms::owner_all);
#else
        // Anyone may read and search the folder; anyone may write either the
        // folder or the file, but not both.
        chmod(dir.Path().c_str(), c.readOnlyFolder ? 0555 : 0777);
        chmod(dir.Path("test.tga").c_str(), c.readOnlyFolder ? 0666 : 0444);
        // Root may write anything, so root runs it as nobody.
        const RunResult result = RunConversion(dir, 60, [] {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(125);
        });
#endif
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "test.tga : Error while opening file\n");
        EXPECT_TRUE(ReadBytes(dir.Path("test.tga")) == EarlierOutput());
        EXPECT_EQ(Listing(dir.Path()), (Names{"image2.tga", "test.tga"}));
#if !defined(_WIN32)
        chmod(dir.Path().c_str(), 0700);
#endif
    }
}

#if defined(__linux__)
// A tmpfs of its own, mounted on a folder for as long as it lives; mounting
// needs root.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, uint64_t bytes) : folder(folder)
    {
        fs::create_directory(folder);
        const std::string options = "size=" + std::to_string(bytes);
        mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            umount2(folder.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted; }
    // Fills the disk with a file of its own until free bytes are left.
    void LeaveFree(uint64_t free)
    {
        struct statvfs disk;
        ASSERT_EQ(statvfs(folder.c_str(), &disk), 0);
        const uint64_t now = uint64_t(disk.f_bavail) * disk.f_frsize;
        ASSERT_GE(now, free);
        WriteBytes(folder + "/filler", Bytes(now - free, 0));
    }

private:
    std::string folder;
    bool mounted = false;
};

// Runs the conversion in folder on the first cores of the machine, as many
// as threads, so on as many task threads at most.
RunResult RunOnThreads(const std::string& folder, int threads)
{
    return RunProgram(TGA_READER_BIN, folder, {{"SDL_VIDEODRIVER", "tga-test-no-such-driver"}}, 60, [threads] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&set) < threads; ++cpu)
            CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
    });
}
#endif

// A disk that fills mid-write, within the new file's last page, or that has
// nothing free fails the write, with one line on one thread and on four;
// the earlier test.tga keeps its bytes and the new file is gone. With room
// for all of it, the new file replaces the old.
TEST(ReplacementTest, FullDiskLeavesTheEarlierOutput)
{
#if !defined(__linux__)
    GTEST_SKIP() << "a small disk of its own is a Linux tmpfs";
#else
    // About 4 MiB of pixels: the encoder shares it among its threads.
    const int32_t width = 1024, height = 1024;
    TempDir expected;
    PutInput(expected, width, height);
    ASSERT_TRUE(IsConvertedLine(RunConversion(expected).out));
    const uint64_t bytes = fs::file_size(expected.Path("test.tga"));
    const uint64_t page = 4096;

    struct Case {
        const char* what;
        uint64_t free;
        bool replaced;
    };
    const Case cases[] = {
        {"full mid-write", bytes / 2 / page * page, false},
        {"full within the last page", (bytes - 1) / page * page, false},
        {"nothing free", 0, false},
        {"room for the whole file", (bytes + page - 1) / page * page, true},
    };
    for (const Case& c : cases) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << threads << " threads");
            TempDir outer;
            SmallDisk disk(outer.Path("disk"), 4 * bytes + (1 << 20));
            if (!disk.Mounted())
                GTEST_SKIP() << "a tmpfs can be mounted only by root";
            // The program's folder is the small disk's.
            const std::string folder = outer.Path("disk");
            fs::copy_file(expected.Path("image2.tga"), folder + "/image2.tga");
            WriteBytes(folder + "/test.tga", EarlierOutput());
            disk.LeaveFree(c.free);
            const RunResult result = RunOnThreads(folder, threads);
            EXPECT_EQ(Listing(folder), (Names{"filler", "image2.tga", "test.tga"}));
            if (c.replaced) {
                EXPECT_TRUE(IsConvertedLine(result.out)) << result.out;
                EXPECT_TRUE(ReadBytes(folder + "/test.tga") == ReadBytes(expected.Path("test.tga")));
                continue;
            }
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "test.tga : Error while writing file\n");
            EXPECT_TRUE(ReadBytes(folder + "/test.tga") == EarlierOutput());
        }
    }
#endif
}

}  // namespace
