#include "file/FileIO.h"
#include "platform/Files.h"

#include "TgaFiles.h"
#include "support/Failure.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <vector>

namespace {

class FileIOTest : public ::testing::Test {
protected:
    TempDir dir;
};

// NOTE: Windows has no device that is always full: its full-disk failures go
// through the same code, which Linux tests with /dev/full.
#if defined(_WIN32)
#define SKIP_WITHOUT_FULL_DEVICE() GTEST_SKIP() << "Windows has no device that is always full"
// A device, which has no end to tell.
constexpr const char* kDevice = "NUL";
#else
#define SKIP_WITHOUT_FULL_DEVICE() static_cast<void>(0)
constexpr const char* kDevice = "/dev/null";
#endif

TEST_F(FileIOTest, MissingFileEndsWithOpenErrorNamingThePathAsGiven)
{
    const std::string path = dir.Path("no such file.tga");
    const RunResult result = RunCatching([&] { gFileIO.Open(path.c_str(), "rb"); });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, path + " : Error while opening file\n");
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

TEST_F(FileIOTest, ShortReadEndsWithReadError)
{
    const std::string path = dir.Path("one byte");
    WriteBytes(path, {0x7F});
    const RunResult result = RunCatching([&] {
        FileHandle* in = gFileIO.Open(path.c_str(), "rb");
        std::printf("%u\n", gFileIO.ReadU16(in));
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, path + " : Error while reading file\n");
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

TEST_F(FileIOTest, SeekBeforeTheStartEndsWithSeekError)
{
    const std::string path = dir.Path("seek");
    WriteBytes(path, {1, 2, 3});
    const RunResult result = RunCatching([&] {
        FileHandle* in = gFileIO.Open(path.c_str(), "rb");
        gFileIO.Seek(in, -10, SEEK_CUR);
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, path + " : Error while seeking file\n");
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

TEST_F(FileIOTest, FailedWriteOnAFullDeviceIsReported)
{
    SKIP_WITHOUT_FULL_DEVICE();
    // Larger than all buffering, so the write itself reaches the device.
    const std::vector<uint8_t> block(3 << 20, 0xAB);
    const RunResult result = RunCatching([&] {
        FileHandle* out = gFileIO.Open("/dev/full", "wb");
        gFileIO.Write(out, block.data(), static_cast<int32_t>(block.size()));
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "/dev/full : Error while writing file\n");
}

TEST_F(FileIOTest, WrittenBytesReachTheFileInOrderAcrossBufferFlushesAndLargeWrites)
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
// afterwards counts them all: below half a megabyte they gather as small
// writes do; above it they go out in gathered writes, more of them than one
// system call takes, empty ones among them.
TEST_F(FileIOTest, PiecesReachTheFileInOrderWhateverTheirSizes)
{
    const std::vector<std::vector<size_t>> cases = {
        {3, 0, 5},
        {(512 << 10) - 1},
        {512 << 10},
        {100000, 0, 300000, 7, 0, 200000},
        std::vector<size_t>(40, 30000),
    };
    for (const std::vector<size_t>& sizes : cases) {
        SCOPED_TRACE(testing::Message() << sizes.size() << " pieces, the first of " << sizes[0] << " bytes");
        const std::string path = dir.Path("pieces");
        FileHandle* out = gFileIO.Open(path.c_str(), "wb");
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

// The pieces fail as a write, and so do the bytes written before them when
// they cannot be handed on first.
TEST_F(FileIOTest, PiecesOnAFullDeviceAreAFailedWrite)
{
    SKIP_WITHOUT_FULL_DEVICE();
    const std::vector<uint8_t> block(300000, 0xAB);
    const BytePiece pieces[] = {{block.data(), block.size()}, {block.data(), block.size()}};
    for (const bool byteBefore : {false, true}) {
        SCOPED_TRACE(byteBefore ? "a byte before" : "nothing before");
        const RunResult result = RunCatching([&] {
            FileHandle* out = gFileIO.Open("/dev/full", "wb");
            if (byteBefore)
                gFileIO.WriteU8(out, 1);
            gFileIO.WritePieces(out, pieces, 2);
        });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "/dev/full : Error while writing file\n");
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

// A written file's close, left partly to a thread of its own, reports what
// Close reports, and nothing of the file stays open once the next Close is
// done.
TEST_F(FileIOTest, FailedCloseIsReported)
{
    SKIP_WITHOUT_FULL_DEVICE();
    for (const bool written : {false, true}) {
        SCOPED_TRACE(written ? "CloseWritten" : "Close");
        const size_t before = OpenDescriptors();
        const RunResult result = RunCatching([&] {
            FileHandle* out = gFileIO.Open("/dev/full", "wb");
            gFileIO.WriteU8(out, 1);  // stays buffered until the close
            written ? gFileIO.CloseWritten(out) : gFileIO.Close(out);
        });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "/dev/full : Error while closing file\n");
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

// One written file after another, each read at once, then a Close that
// waits for the last one's thread.
TEST_F(FileIOTest, WrittenFilesHoldEveryByteAsSoonAsTheirCloseReturns)
{
    const size_t before = OpenDescriptors();
    const Bytes bytes(3 << 20, 0x3C);
    for (const char* name : {"first", "second"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.Path(name);
        FileHandle* out = gFileIO.Open(path.c_str(), "wb");
        gFileIO.WriteU8(out, 1);
        gFileIO.Write(out, bytes.data(), static_cast<int32_t>(bytes.size()));
        gFileIO.WriteU8(out, 2);
        gFileIO.CloseWritten(out);
        const Bytes back = ReadBytes(path);
        ASSERT_EQ(back.size(), bytes.size() + 2);
        EXPECT_EQ(back.front(), 1);
        EXPECT_EQ(back.back(), 2);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), back.begin() + 1));
    }
    FileHandle* in = gFileIO.Open(dir.Path("first").c_str(), "rb");
    gFileIO.Close(in);
    EXPECT_EQ(OpenDescriptors(), before);
}

// A stream hands its bytes to the device only once more than its own buffer
// (4096 bytes for /dev/full) is waiting, so a file that fits that buffer fails
// at the close and a larger one at a write, whatever the pieces it came in
// and however many of them a Tell has already handed to the stream.
TEST_F(FileIOTest, FullDeviceFailsWhereAStreamWould)
{
    SKIP_WITHOUT_FULL_DEVICE();
    struct Case {
        size_t bytes;
        const char* line;
        size_t tellAfter = 0;  // bytes written before a Tell, when not 0
    };
    const Case cases[] = {
        {1, "/dev/full : Error while closing file\n"},
        {4095, "/dev/full : Error while closing file\n"},
        {4096, "/dev/full : Error while closing file\n"},
        {4097, "/dev/full : Error while writing file\n"},
        {8192, "/dev/full : Error while writing file\n"},
        {(2 << 20) + 3, "/dev/full : Error while writing file\n"},
        {4000, "/dev/full : Error while closing file\n", 2000},
        {6000, "/dev/full : Error while writing file\n", 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, a Tell after " << c.tellAfter);
        const RunResult result = RunCatching([&] {
            FileHandle* out = gFileIO.Open("/dev/full", "wb");
            // Pieces of 1 and 4 bytes, as the encoder writes them.
            const uint8_t piece[4] = {1, 2, 3, 4};
            for (size_t written = 0; written < c.bytes;) {
                if (written == c.tellAfter && written > 0)
                    gFileIO.Tell(out);
                const size_t length = std::min<size_t>(written % 5 == 0 ? 1 : 4, c.bytes - written);
                gFileIO.Write(out, piece, static_cast<int32_t>(length));
                written += length;
            }
            gFileIO.Close(out);
        });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.line);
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

    const RunResult result = RunCatching([&] {
        FileHandle* again = gFileIO.Open(path.c_str(), "rb");
        gFileIO.Require(again, 11);
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, path + " : Error while reading file\n");
}

TEST_F(FileIOTest, RemainingOfADeviceCannotBeTold)
{
    const RunResult result = RunCatching([&] {
        FileHandle* in = gFileIO.Open(kDevice, "rb");
        gFileIO.Remaining(in);
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, std::string(kDevice) + " : Error while telling file\n");
}

}  // namespace
