#include "Pictures.h"
#include "TgaFiles.h"
#include "app/ConversionRun.h"
#include "support/Devices.h"
#include "support/TempDir.h"
#include "tga/TGA.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <cstdlib>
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

// The picture a run converts, readable by anyone.
void PutInput(const std::string& folder, int32_t width = 30, int32_t height = 20)
{
    const CColorArray pixels = DrawPicture(PictureKind::Photo, width, height);
    gTGA.Save((folder + "/image2.tga").c_str(), width, height, pixels.Get(), false);
    chmod((folder + "/image2.tga").c_str(), 0644);
}

// The test.tga a run makes of that picture.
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

// Runs the conversion in folder as this user, with extra environment
// settings and beforeExec run in the child first.
RunResult Convert(const std::string& folder, std::vector<std::pair<std::string, std::string>> env = {},
                  const std::function<void()>& beforeExec = {})
{
    env.emplace_back("SDL_VIDEODRIVER", "tga-test-no-such-driver");
    return RunProgram(TGA_READER_BIN, folder, env, 60, beforeExec);
}

struct stat StatusOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

// Runs command through the shell in folder, as every child of the tests
// runs (support/Child.h).
RunResult Shell(const std::string& folder, const std::string& command)
{
    return RunProgram("/bin/sh", folder, {}, 60, {}, {"-c", command});
}

}  // namespace
#endif

// In a sticky folder anyone may write, a link is followed only where it is
// this user's or the folder owner's, at every step of the way; another
// user's link there is refused with nothing written, dangling or not.
// Elsewhere every link is followed, but to a folder's name (a slash after
// it), which no write reaches: refused too, though a file be there.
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
        // A slash after the name makes it a folder's, whatever is there.
        {"this user's link to a file, with a slash after it", 0755, false, "../secret/real.tga/", false, nullptr,
         false, false},
        {"this user's dangling link, with a slash after it", 0755, false, "../secret/new.tga/", false, nullptr, false,
         false},
        {"this user's link through its own link to the folder, with a slash after it", 0755, false, "hop/real.tga//",
         false, "../secret", false, false},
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

// The replaced file's ACL and extended attributes go onto the new one, so
// that getfacl and getfattr read the same before and after and no class
// gains a right (the group bits are the ACL's mask); an ACL the folder's
// default gives new files is not taken. Where an attribute cannot be set
// (a file capability, by its owner without the privilege), test.tga is
// written in place instead.
TEST(KeptFileTest, AclsAndAttributesStay)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows files have neither POSIX ACLs nor extended attributes";
#else
    struct Case {
        const char* what;
        bool needsRoot;  // to make another user's files, a trusted attribute or a capability
        bool nobodys;    // the file and folder are nobody's, and nobody runs the program, when this is root
        const char* acl;       // setfacl's -m entries on the file, or null
        const char* defaults;  // setfacl's -d -m entries on the folder, or null
        const char* attribute; // setfattr's name, or null
        const char* value;
        mode_t fileMode;
        bool inPlace;
    };
    const Case cases[] = {
        {"root over another user's file with an ACL and attributes", true, false, "u:daemon:rw", nullptr,
         "trusted.note", "keep", 0640, false},
        {"the owner over its file with an ACL and an attribute", false, true, "u:daemon:rw,g::r", nullptr,
         "user.note", "keep", 0640, false},
        {"a file without an ACL in a folder with a default one", false, true, nullptr, "u:daemon:rwx", nullptr,
         nullptr, 0644, false},
        {"the owner over its file with an ACL that gives others nothing", false, true, "u:daemon:r,o::-", nullptr,
         "user.note", "keep", 0600, false},
        // CAP_NET_RAW permitted; a write takes it away, as any write does.
        {"the owner over its file with a capability it may not give", true, true, nullptr, nullptr,
         "security.capability", "0x0100000200200000000000000000000000000000", 0755, true},
    };
    const bool root = geteuid() == 0;
    if (root && !OpenToOthers(fs::temp_directory_path()))
        GTEST_SKIP() << "the temporary folder " << fs::temp_directory_path() << " is closed to other users";
    int skipped = 0;
    for (const Case& c : cases) {
        if (c.needsRoot && !root) {
            ++skipped;
            continue;
        }
        SCOPED_TRACE(c.what);
        TempDir dir;
        PutInput(dir.Path());
        const std::string file = dir.Path("test.tga");
        WriteBytes(file, kEarlier);
        const bool nobodys = c.needsRoot || (c.nobodys && root);
        if (nobodys) {
            ASSERT_EQ(chown(file.c_str(), kNobody, kNogroup), 0);
            if (c.nobodys) {
                ASSERT_EQ(chown(dir.Path().c_str(), kNobody, kNogroup), 0);
            }
        }
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
        const std::string quoted = "'" + file + "'";
        if (c.attribute != nullptr) {
            const std::string set = "setfattr -n " + std::string(c.attribute) + " -v " + c.value + " " + quoted;
            ASSERT_EQ(Shell(dir.Path(), set).status, 0);
        }
        ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
        if (c.acl != nullptr) {
            ASSERT_EQ(Shell(dir.Path(), "setfacl -m " + std::string(c.acl) + " " + quoted).status, 0);
        }
        if (c.defaults != nullptr) {
            const std::string setDefaults = "setfacl -d -m " + std::string(c.defaults) + " '" + dir.Path() + "'";
            ASSERT_EQ(Shell(dir.Path(), setDefaults).status, 0);
        }
        const std::string readAcl = "getfacl -c -n " + quoted + " 2>&1";
        const std::string readAttributes = "getfattr -d -m - " + quoted + " 2>&1";
        const std::string acl = Shell(dir.Path(), readAcl).out;
        const std::string attributes = Shell(dir.Path(), readAttributes).out;
        if (c.acl != nullptr) {
            EXPECT_NE(acl.find("user:1:"), std::string::npos) << acl;
        }
        if (c.attribute != nullptr) {
            EXPECT_NE(attributes.find(c.attribute), std::string::npos) << attributes;
        }
        const struct stat before = StatusOf(file);

        const RunResult result = c.nobodys ? RunConversionAsNobody(dir.Path()) : Convert(dir.Path());
        EXPECT_TRUE(IsConvertedLine(result.out)) << result.out;
        const struct stat after = StatusOf(file);
        EXPECT_EQ(Listing(dir.Path()), (Names{"image2.tga", "test.tga"}));
        EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(Shell(dir.Path(), readAcl).out, acl);
        if (!c.inPlace) {
            EXPECT_EQ(Shell(dir.Path(), readAttributes).out, attributes);
        }
        EXPECT_TRUE(ReadBytes(file) == Converted());
    }
    if (skipped > 0)
        GTEST_SKIP() << skipped << " cases need root, to make another user's files and privileged attributes";
#endif
}

// On a file system that cannot set permission bits (fchmod fails with
// ENOSYS), a test.tga whose bits the new file has already, from the umask
// or from the ACL it takes, is still replaced, also where the file system
// keeps no extended attributes; one whose bits it lacks is written in
// place, keeping them.
TEST(KeptFileTest, BitsThatCannotBeSetAreNoReasonToWriteInPlaceWhereTheyNeedNoSetting)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows files have no permission bits";
#else
    struct Case {
        const char* what;
        mode_t fileMode;
        const char* acl;  // setfacl's -m entries, or null
        bool noAttributes;
        bool inPlace;
    };
    const Case cases[] = {
        {"the bits a new file has", 0644, nullptr, false, false},
        {"the bits a new file has, on a file system without attributes", 0644, nullptr, true, false},
        {"the bits of an ACL a new file takes", 0644, "u:daemon:r", false, false},
        {"bits a new file has not", 0600, nullptr, false, true},
    };
    std::string sanitizer = "verify_asan_link_order=0";
    if (const char* options = std::getenv("ASAN_OPTIONS"))
        sanitizer = std::string(options) + ":" + sanitizer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        PutInput(dir.Path());
        const std::string file = dir.Path("test.tga");
        WriteBytes(file, kEarlier);
        ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
        if (c.acl != nullptr) {
            ASSERT_EQ(Shell(dir.Path(), "setfacl -m " + std::string(c.acl) + " '" + file + "'").status, 0);
        }
        const std::string readAcl = "getfacl -c -n '" + file + "' 2>&1";
        const std::string acl = Shell(dir.Path(), readAcl).out;
        const struct stat before = StatusOf(file);
        const std::string preload = std::string(TGA_FCHMOD_FAILS) + (c.noAttributes ? " " TGA_NO_ATTRIBUTES : "");
        const RunResult result =
            Convert(dir.Path(), {{"LD_PRELOAD", preload}, {"ASAN_OPTIONS", sanitizer}}, [] { umask(022); });
        EXPECT_TRUE(IsConvertedLine(result.out)) << result.out;
        const struct stat after = StatusOf(file);
        EXPECT_EQ(Listing(dir.Path()), (Names{"image2.tga", "test.tga"}));
        EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
        EXPECT_EQ(after.st_mode & 07777, c.fileMode);
        EXPECT_EQ(Shell(dir.Path(), readAcl).out, acl);
        EXPECT_TRUE(ReadBytes(file) == Converted());
    }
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
    constexpr uint64_t kLimit = 64 * 1024;
    for (const bool secondName : {false, true}) {
        SCOPED_TRACE(secondName ? "in place" : "replaced");
        TempDir dir;
        PutInput(dir.Path(), 512, 512);
        WriteBytes(dir.Path("test.tga"), kEarlier);
        if (secondName)
            fs::create_hard_link(dir.Path("test.tga"), dir.Path("other.tga"));
        const RunResult result = Convert(dir.Path(), {}, [] { LimitFileSize(kLimit); });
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
