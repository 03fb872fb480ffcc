#include "Pictures.h"
#include "TgaFiles.h"
#include "app/ConversionRun.h"
#include "support/Devices.h"
#include "support/Limits.h"
#include "support/NamelessFiles.h"
#include "support/TempDir.h"
#include "tga/TGA.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/mount.h>
#include <sys/statvfs.h>
#endif

// The program replaces test.tga only with a whole new file: whatever fails
// on the way, an earlier test.tga keeps its bytes and nothing else is left.

namespace {

namespace fs = std::filesystem;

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

#if !defined(_WIN32)
struct stat StatusOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}
#endif

// Where no new file can take test.tga's place whole, test.tga is written in
// place, so every name of it sees the new picture and it keeps its owner,
// group and bits; where a new file can, it is replaced and keeps them too.
// A test.tga the user may not write is refused untouched. POSIX runs the
// cases of another user's files as root, as nobody or both.
TEST(ReplacementTest, TheFileKeepsItsOwnerBitsAndNames)
{
#if defined(_WIN32)
    TempDir dir;
    PutInput(dir, 30, 20);
    WriteBytes(dir.Path("test.tga"), EarlierOutput());
    fs::permissions(dir.Path("test.tga"), fs::perms::owner_read);
    const RunResult result = RunConversion(dir);
    fs::permissions(dir.Path("test.tga"), fs::perms::owner_all);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "test.tga : Error while opening file\n");
    EXPECT_TRUE(ReadBytes(dir.Path("test.tga")) == EarlierOutput());
    EXPECT_EQ(Listing(dir.Path()), (Names{"image2.tga", "test.tga"}));
#else
    TempDir expected;
    PutInput(expected, 30, 20);
    ASSERT_TRUE(IsConvertedLine(RunConversion(expected).out));
    const Bytes converted = ReadBytes(expected.Path("test.tga"));
    if (geteuid() == 0 && !OpenToOthers(expected.Path()))
        GTEST_SKIP() << "the temporary folder " << fs::temp_directory_path() << " is closed to other users";

    enum class Outcome { Refused, InPlace, Replaced };
    struct Case {
        const char* what;
        bool needsRoot;      // to make the files of another user
        bool asNobody;       // run by nobody when this is root, else by this user
        mode_t folderMode;
        bool nobodysFolder;  // else this user's
        mode_t fileMode;
        bool nobodysFile;
        bool secondName;
        Outcome outcome;
        bool nogroupFile = false;  // of the group nogroup, whoever owns it
    };
    const Case cases[] = {
        {"a read-only test.tga", false, true, 0777, false, 0444, false, false, Outcome::Refused},
        {"a writable test.tga in a read-only folder", false, true, 0555, false, 0666, false, false, Outcome::InPlace},
        {"a test.tga with a second name", false, false, 0755, false, 0644, false, true, Outcome::InPlace},
        {"this user's set-id test.tga", false, false, 0755, false, 06755, false, false, Outcome::Replaced},
        {"root over nobody's set-id test.tga", true, false, 0755, true, 06755, true, false, Outcome::Replaced},
        {"nobody over root's writable test.tga", true, true, 0777, false, 0666, false, false, Outcome::InPlace},
        {"nobody over root's test.tga in a sticky folder", true, true, 01777, false, 0666, false, false,
         Outcome::InPlace},
        {"nobody over its own test.tga in a sticky folder", true, true, 01777, false, 0644, true, false,
         Outcome::Replaced},
        {"root over its own test.tga of another group", true, false, 0755, false, 0644, false, false,
         Outcome::Replaced, true},
    };
    int skipped = 0;
    for (const Case& c : cases) {
        if (c.needsRoot && geteuid() != 0) {
            ++skipped;
            continue;
        }
        SCOPED_TRACE(c.what);
        TempDir dir;
        PutInput(dir, 30, 20);
        chmod(dir.Path("image2.tga").c_str(), 0644);
        const std::string file = dir.Path("test.tga");
        WriteBytes(file, EarlierOutput());
        auto own = [](const std::string& path, bool nobodys) {
            return chown(path.c_str(), nobodys ? kNobody : geteuid(), nobodys ? kNogroup : getegid());
        };
        ASSERT_EQ(own(file, c.nobodysFile), 0);
        if (c.nogroupFile) {
            ASSERT_EQ(chown(file.c_str(), static_cast<uid_t>(-1), kNogroup), 0);
        }
        ASSERT_EQ(own(dir.Path(), c.nobodysFolder), 0);
        // Bits after owners, which a change of owner would take.
        ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
        ASSERT_EQ(chmod(dir.Path().c_str(), c.folderMode), 0);
        if (c.secondName)
            fs::create_hard_link(file, dir.Path("other.tga"));
        const struct stat before = StatusOf(file);

        const RunResult result = c.asNobody ? RunConversionAsNobody(dir.Path()) : RunConversion(dir);
        const struct stat after = StatusOf(file);
        const Names names =
            c.secondName ? Names{"image2.tga", "other.tga", "test.tga"} : Names{"image2.tga", "test.tga"};
        EXPECT_EQ(Listing(dir.Path()), names);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode & 07777, c.fileMode);
        if (c.outcome == Outcome::Refused) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "test.tga : Error while opening file\n");
            EXPECT_TRUE(ReadBytes(file) == EarlierOutput());
        } else {
            EXPECT_TRUE(IsConvertedLine(result.out)) << result.out;
            EXPECT_TRUE(ReadBytes(file) == converted);
        }
        if (c.outcome == Outcome::InPlace) {
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        if (c.secondName) {
            EXPECT_TRUE(ReadBytes(dir.Path("other.tga")) == converted);
        }
        // The owner's own next run there still works.
        if (c.nobodysFile && !c.asNobody) {
            EXPECT_TRUE(IsConvertedLine(RunConversionAsNobody(dir.Path()).out));
        }
        chmod(dir.Path().c_str(), 0700);
    }
    if (skipped > 0)
        GTEST_SKIP() << skipped << " cases need root, to make another user's files";
#endif
}

// A folder the user may not write, without a test.tga, is refused with one
// line and left as it was. Root may write anywhere: as root, nobody runs it.
TEST(ReplacementTest, AReadOnlyFolderWithoutTestTgaIsRefused)
{
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX permission bits";
#else
    TempDir dir;
    PutInput(dir, 30, 20);
    ASSERT_EQ(chmod(dir.Path("image2.tga").c_str(), 0644), 0);
    if (geteuid() == 0 && !OpenToOthers(dir.Path()))
        GTEST_SKIP() << "the temporary folder " << fs::temp_directory_path() << " is closed to other users";
    ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
    const RunResult result = RunConversionAsNobody(dir.Path());
    chmod(dir.Path().c_str(), 0700);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "test.tga : Error while opening file\n");
    EXPECT_EQ(Listing(dir.Path()), Names{"image2.tga"});
#endif
}

// A write past the user's largest file size (RLIMIT_FSIZE: a disk full for
// this user alone) fails the new file's write, at once or mid-write: one
// line, the earlier test.tga keeps its bytes and the new file is gone. An
// ordinary user runs it: as root, nobody, in a folder of nobody's.
TEST(ReplacementTest, AFileSizeLimitFailsTheWriteAndLeavesTheEarlierOutput)
{
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX resource limits";
#else
    TempDir expected;
    PutInput(expected, 300, 200);
    ASSERT_TRUE(IsConvertedLine(RunConversion(expected).out));
    const uint64_t bytes = fs::file_size(expected.Path("test.tga"));
    if (geteuid() == 0 && !OpenToOthers(expected.Path()))
        GTEST_SKIP() << "the temporary folder " << fs::temp_directory_path() << " is closed to other users";
    ASSERT_GT(bytes, EarlierOutput().size() + 8192);
    for (const uint64_t limit : {uint64_t(0), uint64_t(4096), bytes - 1}) {
        SCOPED_TRACE(testing::Message() << "at most " << limit << " bytes a file");
        TempDir dir;
        fs::copy_file(expected.Path("image2.tga"), dir.Path("image2.tga"));
        WriteBytes(dir.Path("test.tga"), EarlierOutput());
        if (geteuid() == 0) {
            for (const std::string& path : {dir.Path(), dir.Path("image2.tga"), dir.Path("test.tga")})
                ASSERT_EQ(chown(path.c_str(), kNobody, kNogroup), 0);
        }
        // SIGXFSZ stays at its default: the program itself must turn a
        // write past the limit into a failed write.
        const RunResult result = RunConversionAsNobody(dir.Path(), {}, [limit] { LimitFileSize(limit); });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "test.tga : Error while writing file\n");
        EXPECT_EQ(Listing(dir.Path()), (Names{"image2.tga", "test.tga"}));
        EXPECT_TRUE(ReadBytes(dir.Path("test.tga")) == EarlierOutput());
    }
#endif
}

// A FIFO or a socket under either name is answered at once with one line,
// whether or not a partner holds its other end, and nothing reaches it.
TEST(ReplacementTest, FifosAndSocketsAreAnsweredAtOnce)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows folders hold neither FIFOs nor sockets";
#else
    struct Case {
        const char* what;
        const char* name;
        bool socket;
        int partner;  // how the test holds the FIFO's other end, or -1
        const char* line;
    };
    const Case cases[] = {
        {"image2.tga a FIFO nobody writes", "image2.tga", false, -1, "image2.tga : Error while seeking file\n"},
        {"image2.tga a FIFO held open", "image2.tga", false, O_RDWR, "image2.tga : Error while seeking file\n"},
        {"test.tga a FIFO nobody reads", "test.tga", false, -1, "test.tga : Error while opening file\n"},
        {"test.tga a FIFO with a reader", "test.tga", false, O_RDONLY, "test.tga : Error while opening file\n"},
        {"test.tga a socket", "test.tga", true, -1, "test.tga : Error while opening file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        PutInput(dir, 30, 20);
        const std::string path = dir.Path(c.name);
        fs::remove(path);
        int held = -1;
        if (c.socket) {
            held = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(path.size(), sizeof address.sun_path);
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            ASSERT_EQ(bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            ASSERT_EQ(listen(held, 1), 0);
        } else {
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
            if (c.partner >= 0)
                held = open(path.c_str(), c.partner | O_NONBLOCK);
        }
        // A run that waited for a partner would be ended by the timeout.
        const RunResult result = RunConversion(dir, 20);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.line);
        char byte;
        if (c.partner == O_RDONLY) {
            EXPECT_LE(read(held, &byte, 1), 0) << "the program wrote to the FIFO";
        }
        if (held >= 0)
            close(held);
    }
#endif
}

// SIGINT, SIGTERM and SIGHUP at any moment of a conversion leave either the
// earlier test.tga or the whole new one, and no other file; a run they end
// ends by the signal. Some runs they end must have left the earlier file.
// The new file is nameless until it is put in place, or, where the file
// system cannot make nameless files, has a name of its own from its start.
TEST(ReplacementTest, StopSignalsLeaveTheOldOrTheNewFileAndNothingElse)
{
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX signals";
#else
    TempDir expected;
    PutInput(expected, 1024, 768);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(IsConvertedLine(RunConversion(expected).out));
    // The moments are spread over a run and a little past it.
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const Bytes converted = ReadBytes(expected.Path("test.tga"));
    const std::string whyNotNamed = RunInChild([] { std::printf("%s", RefuseNamelessFiles().c_str()); }).out;
    std::mt19937 random(20270103);
    for (const bool named : {false, true}) {
        if (named && !whyNotNamed.empty())
            continue;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(testing::Message() << (named ? "named" : "nameless") << " new files, signal " << signal);
            int ended = 0;
            int endedBeforeTheNewFile = 0;
            for (int run = 0; run < 24; ++run) {
                const long delay = std::uniform_int_distribution<long>(0, span.count() * 5 / 4)(random);
                SCOPED_TRACE(testing::Message() << "after " << delay << " us");
                TempDir dir;
                fs::copy_file(expected.Path("image2.tga"), dir.Path("image2.tga"));
                WriteBytes(dir.Path("test.tga"), EarlierOutput());
                // This process sends the signal, to the program it started
                // and has not reaped yet.
                const RunResult result = RunProgramWhile(
                    TGA_READER_BIN, dir.Path(), {{"SDL_VIDEODRIVER", "tga-test-no-such-driver"}}, 60,
                    [named] {
                        if (named && !RefuseNamelessFiles().empty())
                            _exit(125);
                    },
                    [signal, delay](pid_t program) {
                        usleep(static_cast<useconds_t>(delay));
                        kill(program, signal);
                    });
                EXPECT_EQ(Listing(dir.Path()), (Names{"image2.tga", "test.tga"}));
                const Bytes left = ReadBytes(dir.Path("test.tga"));
                EXPECT_TRUE(left == EarlierOutput() || left == converted);
                if (result.status == 128 + signal) {
                    ++ended;
                    endedBeforeTheNewFile += left == EarlierOutput() ? 1 : 0;
                    // A signal may land after the run's last line, before
                    // its exit: that line ends a whole conversion.
                    if (!result.out.empty()) {
                        EXPECT_TRUE(IsConvertedLine(result.out)) << result.out;
                        EXPECT_TRUE(left == converted);
                    }
                } else {
                    EXPECT_TRUE(IsConvertedLine(result.out)) << result.status << " " << result.out;
                    EXPECT_TRUE(left == converted);
                }
            }
            EXPECT_GT(ended, 0) << "no run was ended by the signal";
            EXPECT_GT(endedBeforeTheNewFile, 0) << "no run the signal ended had left the earlier test.tga";
        }
    }
    if (!whyNotNamed.empty())
        GTEST_SKIP() << "named new files: " << whyNotNamed;
#endif
}

#if defined(__linux__)
// Makes this process's mount namespace its own, one whose mounts reach no
// other namespace, so that a tmpfs mounted in it goes with the process. An
// ordinary user gets a user namespace first, mapped to the same user and
// group. Meant for a child process; why not, or an empty text.
std::string TakePrivateMounts()
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return std::string("cannot make a mount namespace of its own: ") + std::strerror(errno);
    if (uid != 0) {
        const bool mapped = WriteText("/proc/self/setgroups", "deny") &&
                            WriteText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
                            WriteText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
        if (!mapped)
            return "cannot map this user into a user namespace";
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    return "";
}

// A tmpfs of its own, mounted on a folder for as long as the process that
// mounts it lives, in its own mount namespace (TakePrivateMounts).
class SmallDisk {
public:
    SmallDisk(const std::string& folder, uint64_t bytes) : folder(folder)
    {
        fs::create_directory(folder);
        const std::string options = "size=" + std::to_string(bytes);
        if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    const std::string& Why() const { return why; }
    // Fills the disk with a file of its own until free bytes are left.
    bool LeaveFree(uint64_t free)
    {
        struct statvfs disk;
        if (statvfs(folder.c_str(), &disk) != 0)
            return false;
        const uint64_t now = uint64_t(disk.f_bavail) * disk.f_frsize;
        if (now < free)
            return false;
        WriteBytes(folder + "/filler", Bytes(now - free, 0));
        return true;
    }

private:
    std::string folder;
    std::string why;
};

// Runs the conversion in folder on as many of the allowed CPUs as threads,
// so on as many task threads at most.
RunResult RunOnThreads(const std::string& folder, int threads)
{
    return RunProgram(TGA_READER_BIN, folder, {{"SDL_VIDEODRIVER", "tga-test-no-such-driver"}}, 60,
                      [threads] { PinToFirstCpus(threads); });
}

// What a run on a small disk left, as the child that mounted it tells.
struct DiskRun {
    // Why the disk could not be made, or empty.
    std::string skip;
    int status = 0;
    std::string out;
    std::string listing;
    // "earlier", "converted" or "other": what test.tga holds.
    std::string left;
};

// In a child process of its own mount namespace, puts image2.tga and the
// earlier test.tga in folder, on a tmpfs with free bytes left, and runs the
// conversion there on threads CPUs.
DiskRun RunOnSmallDisk(const std::string& folder, const std::string& input, const Bytes& converted, uint64_t size,
                       uint64_t free, int threads)
{
    const RunResult child = RunInChild([&] {
        std::string why = TakePrivateMounts();
        std::optional<SmallDisk> disk;
        if (why.empty()) {
            disk.emplace(folder, size);
            why = disk->Why();
        }
        if (!why.empty()) {
            std::printf("skip\n%s\n", why.c_str());
            return;
        }
        fs::copy_file(input, folder + "/image2.tga");
        WriteBytes(folder + "/test.tga", EarlierOutput());
        if (!disk->LeaveFree(free))
            _exit(124);
        const RunResult result = RunOnThreads(folder, threads);
        std::string listing;
        for (const std::string& name : Listing(folder))
            listing += name + " ";
        const Bytes left = ReadBytes(folder + "/test.tga");
        const char* kept = left == EarlierOutput() ? "earlier" : left == converted ? "converted" : "other";
        std::printf("run\n%d\n%s\n%s\n%s", result.status, listing.c_str(), kept, result.out.c_str());
    });
    DiskRun run;
    std::istringstream told(child.out);
    std::string kind;
    std::getline(told, kind);
    if (child.status != 0 || (kind != "skip" && kind != "run")) {
        ADD_FAILURE() << "the child with the small disk ended with status " << child.status << ": " << child.out;
        return run;
    }
    if (kind == "skip") {
        std::getline(told, run.skip);
        return run;
    }
    std::string status;
    std::getline(told, status);
    run.status = std::stoi(status);
    std::getline(told, run.listing);
    std::getline(told, run.left);
    run.out.assign(std::istreambuf_iterator<char>(told), std::istreambuf_iterator<char>());
    return run;
}
#endif

// A disk that fills mid-write, within the new file's last page, or that has
// nothing free fails the write, with one line on one thread and on four;
// the earlier test.tga keeps its bytes and the new file is gone. With room
// for all of it, the new file replaces the old. The disk is a tmpfs in a
// mount namespace of the test's own, as root or as an ordinary user.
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
    const Bytes converted = ReadBytes(expected.Path("test.tga"));
    const uint64_t bytes = converted.size();
    const uint64_t page = 4096;
    // Made here, once, rather than in each child.
    EarlierOutput();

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
            // The program's folder is the small disk's.
            const DiskRun run = RunOnSmallDisk(outer.Path("disk"), expected.Path("image2.tga"), converted,
                                               4 * bytes + (1 << 20), c.free, threads);
            if (!run.skip.empty())
                GTEST_SKIP() << run.skip;
            EXPECT_EQ(run.listing, "filler image2.tga test.tga ");
            if (c.replaced) {
                EXPECT_TRUE(IsConvertedLine(run.out)) << run.out;
                EXPECT_EQ(run.left, "converted");
                continue;
            }
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "test.tga : Error while writing file\n");
            EXPECT_EQ(run.left, "earlier");
        }
    }
#endif
}

}  // namespace
