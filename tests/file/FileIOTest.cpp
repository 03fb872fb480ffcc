#include "file/FileIO.h"
#include "platform/Files.h"
#include "platform/TemporaryName.h"

#include "TgaFiles.h"
#include "support/Devices.h"
#include "support/Failure.h"
#include "support/NamelessFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>
#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

class FileIOTest : public ::testing::Test {
protected:
    TempDir dir;
};

// A failure ends with one line naming the path as it was given: a file that
// is not there, a read past the end, a seek before the start, more bytes
// required than are left, and the bytes left of a file that has no end to
// tell.
TEST_F(FileIOTest, FailuresEndWithOneLineNamingThePath)
{
    struct Case {
        const char* what;
        const char* name;
        // Makes the file at the path; returns why it cannot, or an empty text.
        std::function<std::string(const std::string&)> make;
        std::function<void(FileHandle*)> use;
        const char* line;
    };
    auto file = [](Bytes bytes) {
        return [bytes](const std::string& path) {
            WriteBytes(path, bytes);
            return std::string();
        };
    };
    std::vector<Case> cases = {
        {"a missing file", "no such file.tga", [](const std::string&) { return std::string(); }, [](FileHandle*) {},
         " : Error while opening file\n"},
        {"a short read", "one byte", file({0x7F}), [](FileHandle* in) { std::printf("%u\n", gFileIO.ReadU16(in)); },
         " : Error while reading file\n"},
        {"a seek before the start", "seek", file({1, 2, 3}), [](FileHandle* in) { gFileIO.Seek(in, -10, SEEK_CUR); },
         " : Error while seeking file\n"},
        {"more required than is left", "ten", file(Bytes(10, 0)), [](FileHandle* in) { gFileIO.Require(in, 11); },
         " : Error while reading file\n"},
    };
    auto remaining = [](FileHandle* in) { gFileIO.Remaining(in); };
#if defined(_WIN32)
    // NOTE: Windows' null device is opened only to be read, by its own name.
    cases.push_back({"the null device's bytes left", nullptr, {}, remaining, " : Error while telling file\n"});
#else
    // A FIFO that a partner holds open, so that opening it to read returns.
    int partner = -1;
    cases.push_back({"a FIFO's bytes left", "fifo",
                     [&partner](const std::string& path) {
                         if (mkfifo(path.c_str(), 0600) != 0)
                             return std::string("cannot make a FIFO");
                         partner = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                         return std::string();
                     },
                     remaining, " : Error while telling file\n"});
    cases.push_back({"a null device's bytes left", "null",
                     [](const std::string& path) { return MakeDevice(path, Device::Null); }, remaining,
                     " : Error while telling file\n"});
#endif
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.name != nullptr ? dir.Path(c.name) : "NUL";
        if (c.make) {
            const std::string why = c.make(path);
            if (!why.empty()) {
                skipped += std::string(c.what) + ": " + why + "; ";
                continue;
            }
        }
        const RunResult result = RunCatching([&] {
            FileHandle* handle = gFileIO.Open(path.c_str(), "rb");
            c.use(handle);
            gFileIO.Close(handle);
        });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, path + c.line);
    }
#if !defined(_WIN32)
    if (partner >= 0)
        close(partner);
#endif
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

TEST_F(FileIOTest, TypedValuesAreLittleEndianInTheFile)
{
    const std::string path = dir.Path("values");
    FileHandle* out = gFileIO.Open(path.c_str(), "wb");
    gFileIO.WriteU16(out, 258);
    gFileIO.WriteU32(out, 0x04030201u);
    gFileIO.WriteU8(out, 0xFF);
    gFileIO.Close(out);
    EXPECT_EQ(ReadBytes(path), (Bytes{0x02, 0x01, 0x01, 0x02, 0x03, 0x04, 0xFF}));

    FileHandle* in = gFileIO.Open(path.c_str(), "rb");
    EXPECT_EQ(gFileIO.ReadU16(in), 258);
    EXPECT_EQ(gFileIO.ReadU32(in), 0x04030201u);
    EXPECT_EQ(gFileIO.ReadU8(in), 0xFF);
    gFileIO.Close(in);
}

TEST_F(FileIOTest, EveryTypedWriterIsReadBackByItsReader)
{
    const std::string path = dir.Path("all");
    FileHandle* out = gFileIO.Open(path.c_str(), "wb");
    gFileIO.WriteU8(out, 200);
    gFileIO.WriteS8(out, -100);
    gFileIO.WriteU16(out, 65000);
    gFileIO.WriteS16(out, -30000);
    gFileIO.WriteU32(out, 4000000000u);
    gFileIO.WriteS32(out, -2000000000);
    gFileIO.WriteU64(out, 0xFEDCBA9876543210ull);
    gFileIO.WriteS64(out, -0x123456789ABCDEFll);
    gFileIO.WriteFloat(out, -1.5f);
    gFileIO.WriteDouble(out, 3.25e300);
    gFileIO.Close(out);
    EXPECT_EQ(ReadBytes(path).size(), 1u + 1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 8);
    // Each value little-endian, its lowest byte first; the float and the
    // double as IEEE 754 single and double.
    const Bytes expected = {
        0xC8, 0x9C, 0xE8, 0xFD, 0xD0, 0x8A, 0x00, 0x28, 0x6B, 0xEE, 0x00, 0x6C, 0xCA, 0x88,
        0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x11, 0x32, 0x54, 0x76, 0x98, 0xBA,
        0xDC, 0xFE, 0x00, 0x00, 0xC0, 0xBF, 0x8E, 0x5F, 0x80, 0x2E, 0x71, 0x69, 0x53, 0x7E,
    };
    EXPECT_EQ(ReadBytes(path), expected);

    FileHandle* in = gFileIO.Open(path.c_str(), "rb");
    EXPECT_EQ(gFileIO.ReadU8(in), 200);
    EXPECT_EQ(gFileIO.ReadS8(in), -100);
    EXPECT_EQ(gFileIO.ReadU16(in), 65000);
    EXPECT_EQ(gFileIO.ReadS16(in), -30000);
    EXPECT_EQ(gFileIO.ReadU32(in), 4000000000u);
    EXPECT_EQ(gFileIO.ReadS32(in), -2000000000);
    EXPECT_EQ(gFileIO.ReadU64(in), 0xFEDCBA9876543210ull);
    EXPECT_EQ(gFileIO.ReadS64(in), -0x123456789ABCDEFll);
    EXPECT_EQ(gFileIO.ReadFloat(in), -1.5f);
    EXPECT_EQ(gFileIO.ReadDouble(in), 3.25e300);
    gFileIO.Close(in);
}

TEST_F(FileIOTest, ZeroLengthReadSucceedsAtEndOfFile)
{
    const std::string path = dir.Path("empty");
    WriteBytes(path, {});
    FileHandle* in = gFileIO.Open(path.c_str(), "rb");
    uint8_t unused = 0;
    EXPECT_EQ(gFileIO.Read(in, &unused, 0), 0);
    gFileIO.Close(in);
}

TEST_F(FileIOTest, SeekAndTellMoveForward)
{
    const std::string path = dir.Path("seek");
    WriteBytes(path, {1, 2, 3, 4});
    FileHandle* in = gFileIO.Open(path.c_str(), "rb");
    EXPECT_EQ(gFileIO.Seek(in, 2, SEEK_CUR), 0);
    EXPECT_EQ(gFileIO.Tell(in), 2);
    EXPECT_EQ(gFileIO.ReadU8(in), 3);
    gFileIO.Close(in);
}

TEST_F(FileIOTest, SeekAndTellOnAWrittenFileSeeEveryByteWritten)
{
    const std::string path = dir.Path("patched");
    FileHandle* out = gFileIO.Open(path.c_str(), "wb");
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    gFileIO.Write(out, bytes, 5);
    EXPECT_EQ(gFileIO.Tell(out), 5);
    gFileIO.Seek(out, 1, SEEK_SET);
    gFileIO.WriteU16(out, 0x0909);
    gFileIO.Close(out);
    EXPECT_EQ(ReadBytes(path), (Bytes{1, 9, 9, 4, 5}));
}

TEST_F(FileIOTest, WrittenBytesReachTheFileInOrderAcrossSmallAndLargeWrites)
{
    const std::string path = dir.Path("many");
    Bytes expected;
    FileHandle* out = gFileIO.Open(path.c_str(), "wb");
    // Large writes, which go to the stream at once, between the small ones.
    const size_t largeSizes[] = {(512 << 10) - 1, 512 << 10, (1 << 20) + 1};
    for (uint32_t i = 0; i < 300000; ++i) {
        if (i % 50000 == 49999) {
            const Bytes large(largeSizes[i / 50000 % 3], uint8_t(i / 50000 + 1));
            gFileIO.Write(out, large.data(), static_cast<int32_t>(large.size()));
            expected.insert(expected.end(), large.begin(), large.end());
        }
        const uint8_t piece[7] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), 1, 2, 3, 4};
        const int32_t length = static_cast<int32_t>(i % 8);  // 0 to 7 bytes
        const int32_t used = length < 7 ? length : 7;
        gFileIO.Write(out, piece, used);
        expected.insert(expected.end(), piece, piece + used);
        gFileIO.WriteU16(out, static_cast<uint16_t>(i));
        expected.insert(expected.end(), {uint8_t(i), uint8_t(i >> 8)});
    }
    const Bytes big(3 << 20, 0x5A);
    gFileIO.Write(out, big.data(), static_cast<int32_t>(big.size()));
    expected.insert(expected.end(), big.begin(), big.end());
    gFileIO.Close(out);
    EXPECT_TRUE(ReadBytes(path) == expected);
}

// Pieces written together land as if written one by one, after the bytes
// written before them and before those written after, and the position told
// afterwards counts them all, through a buffered stream and an unbuffered
// one: pieces of every size, empty ones among them, and more of them than
// one gathered write takes.
TEST_F(FileIOTest, PiecesReachTheFileInOrderWhateverTheirSizes)
{
    const std::vector<std::vector<size_t>> cases = {
        {3, 0, 5},
        {(512 << 10) - 1},
        {512 << 10},
        {100000, 0, 300000, 7, 0, 200000},
        std::vector<size_t>(40, 30000),
    };
    for (const bool replacing : {false, true})
    for (const std::vector<size_t>& sizes : cases) {
        SCOPED_TRACE(testing::Message() << sizes.size() << " pieces, the first of " << sizes[0] << " bytes"
                                        << (replacing ? ", replacing" : ""));
        const std::string path = dir.Path("pieces");
        FileHandle* out = replacing ? gFileIO.OpenReplacing(path.c_str()) : gFileIO.Open(path.c_str(), "wb");
        Bytes expected = {0x11, 0x22, 0x33};
        gFileIO.Write(out, expected.data(), 3);
        std::vector<Bytes> contents;
        std::vector<BytePiece> pieces;
        for (size_t k = 0; k < sizes.size(); ++k) {
            Bytes content(sizes[k]);
            for (size_t i = 0; i < content.size(); ++i)
                content[i] = static_cast<uint8_t>(k * 31 + i * 7);
            expected.insert(expected.end(), content.begin(), content.end());
            contents.push_back(std::move(content));
            pieces.push_back(BytePiece{contents.back().data(), sizes[k]});
        }
        gFileIO.WritePieces(out, pieces.data(), pieces.size());
        EXPECT_EQ(static_cast<size_t>(gFileIO.Tell(out)), expected.size());
        gFileIO.WriteU16(out, 0x0201);
        expected.insert(expected.end(), {0x01, 0x02});
        gFileIO.Close(out);
        EXPECT_TRUE(ReadBytes(path) == expected);
    }
}

// The descriptors this process has open, where the system lists them.
size_t OpenDescriptors()
{
#if defined(__linux__)
    const std::filesystem::directory_iterator listed("/proc/self/fd");
    return static_cast<size_t>(std::distance(begin(listed), end(listed)));
#else
    return 0;
#endif
}

// Until the close, the file at the path keeps its bytes and the new one is
// beside it under a name of its own; the close puts the new one in its
// place, and nothing else is left.
TEST_F(FileIOTest, ReplacementTakesThePathOnlyAtTheClose)
{
    const std::string path = dir.Path("out");
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over a file" : "a new file");
        std::filesystem::remove(path);
        if (existing)
            WriteBytes(path, Bytes{7, 7, 7});
        FileHandle* out = gFileIO.OpenReplacing(path.c_str());
        gFileIO.Write(out, Bytes{1, 2}.data(), 2);
        gFileIO.WriteU16(out, 0x0403);
        EXPECT_EQ(gFileIO.Tell(out), 4);
        // The new file has no name yet where the file system makes such
        // files, and one of its own elsewhere.
        std::vector<std::string> names = Listing(dir.Path());
        const auto own = std::remove_if(names.begin(), names.end(), [](const std::string& name) {
            return std::regex_match(name, std::regex("out\\.[0-9a-f]{8}\\.tmp"));
        });
        EXPECT_LE(names.end() - own, 1);
        names.erase(own, names.end());
        EXPECT_EQ(names, existing ? std::vector<std::string>{"out"} : std::vector<std::string>{});
        EXPECT_EQ(ReadBytes(path), existing ? Bytes(3, 7) : Bytes());
        gFileIO.Close(out);
        EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 3, 4}));
        EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"out"});
    }
}

// A file with a second name is written in place, and ends where the new
// bytes do: a longer old file keeps none of its own after them.
TEST_F(FileIOTest, FilesWrittenInPlaceEndWithTheNewBytes)
{
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX hard links";
#else
    const std::string path = dir.Path("out");
    WriteBytes(path, Bytes(100, 7));
    std::filesystem::create_hard_link(path, dir.Path("other"));
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    FileHandle* out = gFileIO.OpenReplacing(path.c_str());
    gFileIO.Write(out, Bytes{1, 2, 3}.data(), 3);
    gFileIO.Close(out);
    EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 3}));
    EXPECT_EQ(ReadBytes(dir.Path("other")), (Bytes{1, 2, 3}));
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"other", "out"}));
#endif
}

// The replaced file is released on a thread of its own; the next Close waits
// for it, so that nothing of either file stays open.
TEST_F(FileIOTest, ReplacedFilesAreReleasedByTheNextClose)
{
    const std::string path = dir.Path("out");
    WriteBytes(path, Bytes(3 << 20, 1));
    // A close first waits for what an earlier test left to release.
    gFileIO.Close(gFileIO.Open(path.c_str(), "rb"));
    const size_t before = OpenDescriptors();
    for (const uint8_t value : {2, 3}) {
        FileHandle* out = gFileIO.OpenReplacing(path.c_str());
        gFileIO.WriteU8(out, value);
        gFileIO.Close(out);
        EXPECT_EQ(ReadBytes(path), Bytes(1, value));
    }
    gFileIO.Close(gFileIO.Open(path.c_str(), "rb"));
    EXPECT_EQ(OpenDescriptors(), before);
}

// A failure before the close removes the new file and leaves the old one
// as it was.
TEST_F(FileIOTest, FailedReplacementLeavesTheOldFile)
{
    const std::string path = dir.Path("out");
    WriteBytes(path, Bytes{7, 7, 7});
    const RunResult result = RunCatching([&] {
        FileHandle* out = gFileIO.OpenReplacing(path.c_str());
        gFileIO.WriteU8(out, 1);
        gFileIO.Seek(out, -10, SEEK_SET);
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, path + " : Error while seeking file\n");
    EXPECT_EQ(ReadBytes(path), (Bytes{7, 7, 7}));
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"out"});
}

// What a write in place could not open is refused as a failed open, with
// nothing made: a folder at the path, and a folder that does not exist.
TEST_F(FileIOTest, ReplacementThatCannotBeMadeIsAFailedOpen)
{
    std::filesystem::create_directory(dir.Path("folder"));
    for (const std::string& path : {dir.Path("folder"), dir.Path("missing/out")}) {
        SCOPED_TRACE(path);
        const RunResult result = RunCatching([&] { gFileIO.OpenReplacing(path.c_str()); });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, path + " : Error while opening file\n");
        EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"folder"});
    }
}

TEST_F(FileIOTest, RequireComparesWithTheBytesLeft)
{
    const std::string path = dir.Path("ten");
    WriteBytes(path, Bytes(10, 0));
    FileHandle* in = gFileIO.Open(path.c_str(), "rb");
    gFileIO.ReadU16(in);
    EXPECT_EQ(gFileIO.Remaining(in), 8u);
    gFileIO.Require(in, 8);
    gFileIO.Close(in);
}

// A chain of symbolic links is followed to the file it ends at, which is
// replaced, for up to 40 links, as the system's own walk goes; a longer one
// is refused with nothing made.
TEST_F(FileIOTest, LinkChainsAreFollowedForFortyLinks)
{
#if defined(_WIN32)
    GTEST_SKIP() << "links are left to Windows";
#else
    for (const int links : {40, 41}) {
        SCOPED_TRACE(testing::Message() << links << " links");
        TempDir chain;
        WriteBytes(chain.Path("real"), Bytes{7, 7, 7});
        for (int k = 0; k < links; ++k)
            std::filesystem::create_symlink(k + 1 < links ? "link" + std::to_string(k + 1) : "real",
                                            chain.Path("link" + std::to_string(k)));
        const RunResult result = RunCatching([&] {
            FileHandle* out = gFileIO.OpenReplacing(chain.Path("link0").c_str());
            gFileIO.WriteU8(out, 1);
            gFileIO.Close(out);
        });
        EXPECT_EQ(Listing(chain.Path()).size(), static_cast<size_t>(links) + 1);
        EXPECT_TRUE(std::filesystem::is_symlink(chain.Path("link0")));
        if (links <= 40) {
            EXPECT_EQ(result.status, 0) << result.out;
            EXPECT_EQ(ReadBytes(chain.Path("real")), Bytes{1});
        } else {
            EXPECT_EQ(result.out, chain.Path("link0") + " : Error while opening file\n");
            EXPECT_EQ(ReadBytes(chain.Path("real")), (Bytes{7, 7, 7}));
        }
    }
#endif
}

#if !defined(_WIN32)
// Returns once the file a replacement replaced is released: the next close
// waits for it. A child waits so before its _exit, which skips what the end
// of the process would wait for; the parent before it forks, since a child
// has none of its parent's threads to wait for. path is any file.
void WaitForRelease(const std::string& path)
{
    gFileIO.Close(gFileIO.Open(path.c_str(), "rb"));
}

// Writes {1, 2, 3} over the file at path through a replacement, in a child
// process, after before (which runs first in the child).
RunResult ReplaceInChild(const std::string& path, const std::function<void()>& before)
{
    WaitForRelease(path);
    return RunInChild([&] {
        before();
        try {
            FileHandle* out = gFileIO.OpenReplacing(path.c_str());
            gFileIO.Write(out, Bytes{1, 2, 3}.data(), 3);
            gFileIO.Close(out);
        } catch (const FailureExit&) {
            WaitForRelease(path);
            throw;
        }
        WaitForRelease(path);
    });
}

// The names a replacement of path in this process tries, in order.
std::vector<std::string> NamesTriedFor(const std::string& path)
{
    std::vector<std::string> names;
    std::vector<char> name(path.size() + kTemporarySuffixBytes);
    CreateBeside(path.c_str(), name.data(), static_cast<unsigned>(getpid()), [&](const char* offered) {
        names.push_back(offered);
        errno = EEXIST;
        return -1;
    });
    return names;
}
#endif

// A write that fails ends with one line naming the file: on a file of the
// test's own whose size limit it reaches, and on a full device of the
// test's own. A large write reaches the file at once, and so do pieces, and
// the bytes the stream holds before them when they cannot be handed on
// first; a buffered byte meets the failure at the close, which leaves
// nothing open, and a close after another failure adds its own line. A
// replacing file's writes go to the file as they are made, so the write that
// fails does, whatever its size, and the close never does; the old file
// outlives it, with nothing beside it. (A device is written in place: it
// cannot be replaced by a file.)
TEST_F(FileIOTest, FailedWritesAndClosesAreReported)
{
#if defined(_WIN32)
    GTEST_SKIP() << "a write is made to fail by a file size limit or a device of the test's own, both POSIX";
#else
    struct Case {
        std::string what;
        bool replacing;
        std::function<void(FileHandle*)> use;
        const char* line;
        bool checksDescriptors = false;
        const char* secondLine = nullptr;
    };
    const Bytes block(3 << 20, 0xAB);
    const BytePiece halves[] = {{block.data(), 300000}, {block.data(), 300000}};
    std::vector<Case> cases = {
        {"a write larger than all buffering", false,
         [&](FileHandle* out) { gFileIO.Write(out, block.data(), static_cast<int32_t>(block.size())); },
         " : Error while writing file\n"},
        {"pieces", false, [&](FileHandle* out) { gFileIO.WritePieces(out, halves, 2); },
         " : Error while writing file\n"},
        {"a byte, then pieces", false,
         [&](FileHandle* out) {
             gFileIO.WriteU8(out, 1);
             gFileIO.WritePieces(out, halves, 2);
         },
         " : Error while writing file\n"},
        {"a buffered byte at the close", false,
         [](FileHandle* out) {
             gFileIO.WriteU8(out, 1);
             gFileIO.Close(out);
         },
         " : Error while closing file\n", true},
        // The one failure of two lines: the close that another failure
        // makes fails too.
        {"a buffered byte at the close after a refused write", false,
         [&](FileHandle* out) {
             gFileIO.WriteU8(out, 1);
             gFileIO.Write(out, block.data(), -1);
         },
         " : Error while writing file\n", true, " : Error while closing file\n"},
    };
    for (const size_t bytes : {size_t(1), size_t(4096), size_t(4097), size_t(3) << 20}) {
        for (const bool pieces : {false, true}) {
            cases.push_back({"replacing, " + std::to_string(bytes) + (pieces ? " bytes in a piece" : " bytes"), true,
                             [&block, bytes, pieces](FileHandle* out) {
                                 const BytePiece piece = {block.data(), bytes};
                                 if (pieces)
                                     gFileIO.WritePieces(out, &piece, 1);
                                 else
                                     gFileIO.Write(out, block.data(), static_cast<int32_t>(bytes));
                                 gFileIO.Close(out);
                             },
                             " : Error while writing file\n"});
        }
    }
    std::string skipped;
    for (const bool device : {false, true}) {
        const std::string path = dir.Path(device ? "full" : "out");
        if (device) {
            std::filesystem::remove(dir.Path("out"));
            skipped = MakeDevice(path, Device::Full);
            if (!skipped.empty())
                break;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + (device ? ", a full device" : ", a file at its size limit"));
            if (!device)
                WriteBytes(path, Bytes{7, 7, 7});
            WaitForRelease(path);
            const RunResult result = RunInChild([&] {
                // A file opened as the C library opens it does not ignore
                // the signal a write past the limit raises.
                if (!device) {
                    std::signal(SIGXFSZ, SIG_IGN);
                    LimitFileSize(0);
                }
                const size_t before = OpenDescriptors();
                try {
                    FileHandle* out = c.replacing ? gFileIO.OpenReplacing(path.c_str()) : gFileIO.Open(path.c_str(), "wb");
                    c.use(out);
                } catch (const FailureExit&) {
                    if (c.checksDescriptors && OpenDescriptors() != before)
                        std::printf("a descriptor was left open\n");
                    throw;
                }
            });
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, path + c.line + (c.secondLine != nullptr ? path + c.secondLine : ""));
            EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{device ? "full" : "out"});
            if (!device && c.replacing) {
                EXPECT_EQ(ReadBytes(path), (Bytes{7, 7, 7}));
            }
        }
    }
    if (!skipped.empty())
        GTEST_SKIP() << "the full device's cases: " << skipped;
#endif
}

// The set-id bits of the file replaced are the new file's too, also where
// the old file, opened at the close to read them, comes out as descriptor 0
// (a caller that closed its standard input after the open).
TEST_F(FileIOTest, SetIdBitsStayWhenTheOldFileIsDescriptorZero)
{
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX permission bits";
#else
    const std::string path = dir.Path("out");
    for (const bool inputClosed : {false, true}) {
        SCOPED_TRACE(inputClosed ? "standard input closed after the open" : "standard input open");
        WriteBytes(path, Bytes{7, 7, 7});
        ASSERT_EQ(chmod(path.c_str(), 06755), 0);
        WaitForRelease(path);
        const std::string folder = dir.Path();
        const RunResult result = RunInChild([&] {
            // Descriptor 0 is open, whatever the child was given.
            const int input = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            if (input < 0 || (input != STDIN_FILENO && dup2(input, STDIN_FILENO) != STDIN_FILENO))
                _exit(4);
            FileHandle* out = gFileIO.OpenReplacing(path.c_str());
            if (inputClosed)
                close(STDIN_FILENO);
            gFileIO.Write(out, Bytes{1, 2, 3}.data(), 3);
            gFileIO.Close(out);
            WaitForRelease(path);
        });
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 3}));
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 06755u);
        EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"out"});
    }
#endif
}

// Where the folder's file system makes nameless files (Linux), the new file
// has no name until the close: a process killed while writing it, even by
// SIGKILL, leaves the old file and nothing else.
TEST_F(FileIOTest, NewFilesHaveNoNameWhileTheyAreWritten)
{
#if !defined(TGA_NAMELESS_FILES)
    GTEST_SKIP() << "only the Linux platform layer makes nameless files";
#else
    const int probe = open(dir.Path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0)
        GTEST_SKIP() << "the file system of " << dir.Path() << " makes no nameless files";
    close(probe);
    const std::string path = dir.Path("out");
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over a file" : "a new file");
        std::filesystem::remove(path);
        if (existing) {
            WriteBytes(path, Bytes{7, 7, 7});
            WaitForRelease(path);
        }
        const RunResult result = RunInChild([&] {
            FileHandle* out = gFileIO.OpenReplacing(path.c_str());
            gFileIO.Write(out, Bytes(5000, 1).data(), 5000);
            raise(SIGKILL);
        });
        EXPECT_EQ(result.status, 128 + SIGKILL);
        EXPECT_EQ(Listing(dir.Path()), existing ? std::vector<std::string>{"out"} : std::vector<std::string>{});
        if (existing) {
            EXPECT_EQ(ReadBytes(path), (Bytes{7, 7, 7}));
        }
    }
#endif
}

// Files of others under the names a replacement tries are left as they are:
// a link is never followed, a taken name is passed over, and when every name
// is taken the replacement fails with nothing removed. Standard input closed,
// the new file may be descriptor 0, and is used like any other.
TEST_F(FileIOTest, FilesUnderTheTemporaryNamesAreLeftAlone)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the names follow from a forked child's process number";
#else
    const std::string path = dir.Path("out");
    struct Case {
        const char* what;
        int plantedFiles;
        bool plantedLink;
        bool closedInput;
    };
    const Case cases[] = {
        {"a link under the first name", 0, true, false},
        {"the first three names taken", 3, false, false},
        {"every name taken", kTemporaryAttempts, false, false},
        {"standard input closed", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : Listing(dir.Path()))
            std::filesystem::remove(dir.Path(name));
        WriteBytes(path, Bytes{7, 7, 7});
        const RunResult result = ReplaceInChild(path, [&] {
            const std::vector<std::string> names = NamesTriedFor(path);
            for (int k = 0; k < c.plantedFiles; ++k)
                WriteBytes(names[static_cast<size_t>(k)], Bytes{9});
            if (c.plantedLink)
                std::filesystem::create_symlink(dir.Path("victim"), names[0]);
            if (c.closedInput)
                close(STDIN_FILENO);
        });
        const std::vector<std::string> left = Listing(dir.Path());
        EXPECT_EQ(left.size(), 1u + static_cast<size_t>(c.plantedFiles) + (c.plantedLink ? 1 : 0));
        for (const std::string& name : left) {
            if (name != "out" && !std::filesystem::is_symlink(dir.Path(name))) {
                EXPECT_EQ(ReadBytes(dir.Path(name)), Bytes{9}) << name;
            }
        }
        EXPECT_FALSE(std::filesystem::exists(dir.Path("victim")));
        if (c.plantedFiles == kTemporaryAttempts) {
            EXPECT_EQ(result.status, 1);
            EXPECT_TRUE(result.out == path + " : Error while opening file\n" ||
                        result.out == path + " : Error while closing file\n")
                << result.out;
            EXPECT_EQ(ReadBytes(path), (Bytes{7, 7, 7}));
        } else {
            EXPECT_EQ(result.status, 0) << result.out;
            EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 3}));
        }
    }
#endif
}

// SIGINT, SIGTERM and SIGHUP during a replacement, on the thread that writes
// it or another, end the process as they would have, and leave the old file
// and no other; one the process ignores stays ignored. Once the file is
// replaced, each signal does what it did before.
TEST_F(FileIOTest, StopSignalsLeaveOnlyTheOldFile)
{
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX signals";
#else
    const std::string path = dir.Path("out");
    struct Case {
        const char* what;
        int signal;
        bool otherThread;
        bool ignored;
    };
    const Case cases[] = {
        {"SIGINT", SIGINT, false, false},
        {"SIGTERM", SIGTERM, false, false},
        {"SIGHUP", SIGHUP, false, false},
        {"SIGTERM on another thread", SIGTERM, true, false},
        {"SIGINT ignored", SIGINT, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path, Bytes{7, 7, 7});
        WaitForRelease(path);
        const RunResult result = RunInChild([&] {
            if (c.ignored)
                std::signal(c.signal, SIG_IGN);
            FileHandle* out = gFileIO.OpenReplacing(path.c_str());
            gFileIO.WriteU8(out, 1);
            if (c.otherThread)
                std::thread([&] { raise(c.signal); }).join();
            else
                raise(c.signal);
            gFileIO.Write(out, Bytes{2, 3}.data(), 2);
            gFileIO.Close(out);
            WaitForRelease(path);
            struct sigaction now;
            sigaction(c.signal, nullptr, &now);
            if (now.sa_handler != (c.ignored ? SIG_IGN : SIG_DFL))
                _exit(3);
        });
        EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"out"});
        if (c.ignored) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 3}));
        } else {
            EXPECT_EQ(result.status, 128 + c.signal);
            EXPECT_EQ(ReadBytes(path), (Bytes{7, 7, 7}));
        }
    }
#endif
}

// The same where nameless files are refused, as on a file system without
// them: the new file has a name of its own while it is written, which each
// signal removes before it ends the process.
TEST_F(FileIOTest, StopSignalsRemoveTheNamedNewFile)
{
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX signals";
#else
    const std::string path = dir.Path("out");
    constexpr int kCannot = 5, kNoName = 4;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(testing::Message() << "signal " << signal);
        for (const std::string& name : Listing(dir.Path()))
            std::filesystem::remove(dir.Path(name));
        WriteBytes(path, Bytes{7, 7, 7});
        WaitForRelease(path);
        const std::string folder = dir.Path();
        const RunResult result = RunInChild([&] {
            if (!RefuseNamelessFiles().empty())
                _exit(kCannot);
            FileHandle* out = gFileIO.OpenReplacing(path.c_str());
            gFileIO.WriteU8(out, 1);
            if (Listing(folder).size() != 2)
                _exit(kNoName);
            raise(signal);
            _exit(3);
        });
        if (result.status == kCannot)
            GTEST_SKIP() << "this system cannot refuse nameless files to a process";
        EXPECT_EQ(result.status, 128 + signal);
        EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"out"});
        EXPECT_EQ(ReadBytes(path), (Bytes{7, 7, 7}));
    }
#endif
}

}  // namespace
