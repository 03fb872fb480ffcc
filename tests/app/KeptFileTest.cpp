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
#include <cstdio>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// test.tga stays the file it was: a link planted by another user in a
// shared folder leads no write astray, its ACLs and extended attributes
// stay, bits the file system cannot set are no reason to write in place,
// and a file-size limit fails the write with its line.

#if !defined(_WIN32)
namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// The names in a folder, sorted.
Names Listing(const std::string& folder)
{
    Names names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The picture a run converts, and the test.tga it makes of it.
void PutInput(const std::string& folder, int32_t width = 30, int32_t height = 20)
{
    const CColorArray pixels = DrawPicture(PictureKind::Photo, width, height);
    gTGA.Save((folder + "/image2.tga").c_str(), width, height, pixels.Get(), false);
    chmod((folder + "/image2.tga").c_str(), 0644);
}

const Bytes& Converted()
{
    static const Bytes bytes = [] {
        TempDir made;
        PutInput(made.Path());
        EXPECT_TRUE(IsConvertedLine(RunConversion(made).out));
        return ReadBytes(made.Path("test.tga"));
    }();
    return bytes;
}

// An earlier test.tga, of other bytes.
const Bytes kEarlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

// A copy of the program in a folder anyone may enter: the build's own may
// sit in a folder only its owner may (a clone in mktemp -d).
const std::string& ProgramForAnyone()
{
    static const TempDir folder;
    static const std::string path = [] {
        const std::string copy = folder.Path("tga-reader");
        fs::copy_file(TGA_READER_BIN, copy);
        chmod(folder.Path().c_str(), 0755);
        chmod(copy.c_str(), 0755);
        return copy;
    }();
    return path;
}

// Runs the conversion in folder, as nobody when asNobody and this is root,
// with extra environment settings and beforeExec run in the child first.
RunResult Convert(const std::string& folder, bool asNobody = false,
                  std::vector<std::pair<std::string, std::string>> env = {},
                  const std::function<void()>& beforeExec = {})
{
    env.emplace_back("SDL_VIDEODRIVER", "tga-test-no-such-driver");
    if (!asNobody || geteuid() != 0)
        return RunProgram(TGA_READER_BIN, folder, env, 60, beforeExec);
    return RunProgram(ProgramForAnyone(), folder, env, 60, [beforeExec] {
        if (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0)
            _exit(125);
        if (beforeExec)
            beforeExec();
    });
}

}  // namespace
#endif

// In a sticky folder anyone may write, a link is followed only where it is
// this user's or the folder owner's, at every step of the way; another
// user's link there is refused with nothing written, dangling or not.
// Elsewhere every link is followed.
TEST(KeptFileTest, LinksInASharedFolderAreFollowedOnlyWhereTheirOwnerMayLead)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows folders have no sticky bit";
#else
    struct Case {
        const char* what;
        mode_t folderMode;
        bool nobodysFolder;
        const char* link;      // test.tga's target
        bool nobodysLink;
        const char* hop;       // a link "hop" to the secret folder, or null
        bool nobodysHop;
        bool followed;
    };
    const Case cases[] = {
        {"this user's link in a sticky folder", 01777, false, "../secret/real.tga", false, nullptr, false, true},
        {"another user's link in a sticky folder", 01777, false, "../secret/real.tga", true, nullptr, false, false},
        {"another user's dangling link in a sticky folder", 01777, false, "../secret/new.tga", true, nullptr, false,
         false},
        {"this user's link through another user's link to the folder", 01777, false, "hop/real.tga", false,
         "../secret", true, false},
        {"this user's link through its own link to the folder", 01777, false, "hop/real.tga", false, "../secret",
         false, true},
        {"the sticky folder's owner's link", 01777, true, "../secret/real.tga", true, nullptr, false, true},
        {"another user's link in a folder anyone may write, not sticky", 0777, false, "../secret/real.tga", true,
         nullptr, false, true},
        {"another user's link in a sticky folder only its owner may write", 01755, false, "../secret/real.tga", true,
         nullptr, false, true},
    };
    int skipped = 0;
    for (const Case& c : cases) {
        if ((c.nobodysFolder || c.nobodysLink || c.nobodysHop) && geteuid() != 0) {
            ++skipped;
            continue;
        }
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string shared = dir.Path("shared");
        const std::string secret = dir.Path("secret");
        fs::create_directory(shared);
        fs::create_directory(secret);
        PutInput(shared);
        WriteBytes(secret + "/real.tga", kEarlier);
        ASSERT_EQ(chmod(secret.c_str(), 0700), 0);
        fs::create_symlink(c.link, shared + "/test.tga");
        ASSERT_EQ(lchown((shared + "/test.tga").c_str(), c.nobodysLink ? kNobody : geteuid(), getegid()), 0);
        if (c.hop != nullptr) {
            fs::create_symlink(c.hop, shared + "/hop");
            ASSERT_EQ(lchown((shared + "/hop").c_str(), c.nobodysHop ? kNobody : geteuid(), getegid()), 0);
        }
        ASSERT_EQ(chown(shared.c_str(), c.nobodysFolder ? kNobody : geteuid(), getegid()), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);

        const RunResult result = Convert(shared);
        const Names links = c.hop != nullptr ? Names{"hop", "image2.tga", "test.tga"} : Names{"image2.tga", "test.tga"};
        EXPECT_EQ(Listing(shared), links);
        EXPECT_TRUE(fs::is_symlink(shared + "/test.tga"));
        if (c.followed) {
            EXPECT_TRUE(IsConvertedLine(result.out)) << result.out;
            EXPECT_TRUE(ReadBytes(secret + "/real.tga") == Converted());
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "test.tga : Error while opening file\n");
            EXPECT_TRUE(ReadBytes(secret + "/real.tga") == kEarlier);
        }
        EXPECT_EQ(Listing(secret), Names{"real.tga"});
        chmod(shared.c_str(), 0700);
    }
    if (skipped > 0)
        GTEST_SKIP() << skipped << " cases need root, to make another user's links";
#endif
}

// A write past the file-size limit fails with its line instead of ending
// the run by SIGXFSZ: a replacement leaves the earlier test.tga as it was
// and nothing beside it; a file written in place (a second name) keeps what
// was written up to the limit.
TEST(KeptFileTest, AFileSizeLimitFailsTheWrite)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no file-size limit";
#else
    constexpr rlim_t kLimit = 64 * 1024;
    for (const bool secondName : {false, true}) {
        SCOPED_TRACE(secondName ? "in place" : "replaced");
        TempDir dir;
        PutInput(dir.Path(), 512, 512);
        WriteBytes(dir.Path("test.tga"), kEarlier);
        if (secondName)
            fs::create_hard_link(dir.Path("test.tga"), dir.Path("other.tga"));
        const RunResult result = Convert(dir.Path(), false, {}, [] {
            const rlimit limit{kLimit, kLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(125);
        });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "test.tga : Error while writing file\n");
        EXPECT_EQ(Listing(dir.Path()),
                  secondName ? (Names{"image2.tga", "other.tga", "test.tga"}) : (Names{"image2.tga", "test.tga"}));
        if (secondName) {
            EXPECT_EQ(fs::file_size(dir.Path("test.tga")), kLimit);
            EXPECT_TRUE(ReadBytes(dir.Path("other.tga")) == ReadBytes(dir.Path("test.tga")));
        } else {
            EXPECT_TRUE(ReadBytes(dir.Path("test.tga")) == kEarlier);
        }
    }
#endif
}
