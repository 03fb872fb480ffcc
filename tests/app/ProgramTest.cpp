#include "Pictures.h"
#include "app/ConversionRun.h"
#include "TgaFiles.h"
#include "support/Corpus.h"
#include "support/Decoded.h"
#include "support/Devices.h"
#include "support/TempDir.h"
#include "platform/TemporaryName.h"
#include "tga/TGA.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

namespace {

// Status 1 is expected after a finished conversion as well as after a refusal, so only the printed
// line tells the two apart.
void ExpectConverted(const RunResult& result)
{
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(IsConvertedLine(result.out)) << result.out;
}

// GoogleTest builds a new fixture for each test, so dir starts empty every time and nothing passes
// from one test to the next.
class ProgramTest : public ::testing::Test {
protected:
    void PutInput(const Bytes& bytes) { WriteBytes(dir.Path("image2.tga"), bytes); }
    void PutValidInput()
    {
        const int32_t width = 40, height = 30;
        const CColorArray pixels = DrawPicture(PictureKind::Flat, width, height);
        gTGA.Save(dir.Path("image2.tga").c_str(), width, height, pixels.Get(), false);
    }

    TempDir dir;
};

TEST_F(ProgramTest, EverySampleConvertsToARunLengthCopy)
{
    const std::vector<CorpusSample> samples = CorpusSamples();
    if (samples.empty())
        GTEST_SKIP() << "no sample corpus at " << CorpusDir();
    for (const CorpusSample& s : samples) {
        SCOPED_TRACE(s.file);
        TempDir run;
        std::filesystem::copy_file(s.file, run.Path("image2.tga"));
        const RunResult result = RunConversion(run);
        // A refused sample must print its own expected line and leave no output; the checks
        // further down would have no file to read.
        if (!s.Accepted()) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, s.Line("image2.tga"));
            EXPECT_FALSE(FileExists(run.Path("test.tga")));
            continue;
        }
        ExpectConverted(result);
        const Bytes written = ReadBytes(run.Path("test.tga"));
        // Has to stop the test rather than just record a failure: the header comparison below
        // takes 18 bytes from the start and would run past the end of a shorter file.
        ASSERT_GE(written.size(), 18u);
        TgaHeaderFields header;
        // Whatever the sample's own format, the output is type 10, run-length true colour, with 32
        // bits a pixel; descriptor 8 declares eight of them as alpha.
        header.imageType = 10;
        header.width = static_cast<uint16_t>(s.width);
        header.height = static_cast<uint16_t>(s.height);
        header.pixelDepth = 32;
        header.descriptor = 8;
        EXPECT_EQ(Bytes(written.begin(), written.begin() + 18), HeaderBytes(header));

        const Picture back = LoadPicture(run.Path("test.tga"));
        EXPECT_EQ(back.width, s.width);
        EXPECT_EQ(back.height, s.height);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole pictures.
        EXPECT_TRUE(ColorBytes(back.pixels.data(), back.pixels.size()) == ReadBytes(s.pixels));

        // A second run writes the same bytes.
        ExpectConverted(RunConversion(run));
        // This run found a test.tga already there, so it also shows that an existing output is
        // accepted and replaced.
        EXPECT_TRUE(ReadBytes(run.Path("test.tga")) == written);
    }
}

TEST_F(ProgramTest, MappedInputWithAnImageIdBecomesTrueColourWithNeither)
{
    TgaHeaderFields f;
    f.idLength = 3;
    f.colorMapType = 1;
    f.imageType = 1;
    f.colorMapLength = 2;
    f.colorMapEntrySize = 24;
    f.width = 3;
    f.height = 1;
    f.pixelDepth = 8;
    // After the three id bytes come two map entries in blue, green, red order, then the indices 1,
    // 0, 1. The pixels are therefore entry 1, entry 0, entry 1: 40 50 60, 10 20 30, 40 50 60. In
    // the expected output, 0x02 opens a raw packet of 2 + 1 = 3 pixels, each with alpha 255 added.
    PutInput(TgaFile(f, {'i', 'd', '!', 10, 20, 30, 40, 50, 60, 1, 0, 1}));
    ExpectConverted(RunConversion(dir));
    const Bytes written = ReadBytes(dir.Path("test.tga"));
    EXPECT_EQ(written, (Bytes{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 0, 32, 8,  // header
                              0x02, 40, 50, 60, 255, 10, 20, 30, 255, 40, 50, 60, 255}));
}

TEST_F(ProgramTest, RefusedInputLeavesTestTgaAlone)
{
    struct Case {
        const char* what;
        bool present;
        Bytes input;
        const char* line;
    };
    TgaHeaderFields truncated;
    truncated.width = 4;
    truncated.height = 4;
    // Its data starts with 0x83, a run of (0x83 & 0x7F) + 1 = 4 pixels, one more than the 3 x 1
    // picture holds.
    TgaHeaderFields overrun;
    overrun.imageType = 10;
    overrun.width = 3;
    overrun.height = 1;
    overrun.pixelDepth = 32;
    const Case cases[] = {
        {"missing input", false, {}, "image2.tga : Error while opening file\n"},
        {"not a TGA file", true, {'G', 'I', 'F', '8', '9', 'a'}, "TGA image2.tga : Wrong format\n"},
        {"damaged packet stream", true, TgaFile(overrun, {0x83, 1, 2, 3, 4}), "TGA image2.tga : Wrong format\n"},
        {"truncated pixels", true, TgaFile(truncated, Bytes(40, 7)), "image2.tga : Error while reading file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir run;
        if (c.present)
            WriteBytes(run.Path("image2.tga"), c.input);
        // Without a test.tga, none appears; an existing one keeps its bytes.
        RunResult result = RunConversion(run);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.line);
        EXPECT_FALSE(FileExists(run.Path("test.tga")));

        WriteBytes(run.Path("test.tga"), {1, 2, 3});
        result = RunConversion(run);
        EXPECT_EQ(result.out, c.line);
        EXPECT_EQ(ReadBytes(run.Path("test.tga")), (Bytes{1, 2, 3}));
    }
}

// An image2.tga that is no picture file is refused with one line, and no
// test.tga appears: a folder and an empty file end before the header (a
// folder cannot even be opened as a file on Windows); a device with nothing
// to read does too, one of zero bytes has no picture's header. The devices
// are nodes the test makes, with the numbers of the system's null and zero
// devices.
TEST_F(ProgramTest, AnInputThatIsNoPictureFileIsRefused)
{
    struct Case {
        const char* what;
        int kind;  // 0 a folder, 1 an empty file, 2 a device
        Device device;
        const char* line;
    };
#if defined(_WIN32)
    const char* const folderLine = "image2.tga : Error while opening file\n";
#else
    const char* const folderLine = "image2.tga : Error while reading file\n";
#endif
    const Case cases[] = {
        {"a folder", 0, Device::Null, folderLine},
        {"an empty file", 1, Device::Null, "image2.tga : Error while reading file\n"},
        {"an empty device", 2, Device::Null, "image2.tga : Error while reading file\n"},
        {"a device of zero bytes", 2, Device::Zero, "TGA image2.tga : Wrong format\n"},
    };
    int skipped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir run;
        const std::string input = run.Path("image2.tga");
        if (c.kind == 0) {
            std::filesystem::create_directory(input);
        } else if (c.kind == 1) {
            WriteBytes(input, {});
        } else {
#if defined(_WIN32)
            ++skipped;
            continue;
#else
            if (!MakeDevice(input, c.device).empty()) {
                ++skipped;
                continue;
            }
#endif
        }
        const RunResult result = RunConversion(run);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.line);
        EXPECT_FALSE(FileExists(run.Path("test.tga")));
    }
    if (skipped > 0)
        GTEST_SKIP() << skipped << " cases need device nodes, which root makes";
}

// A test.tga that is a device is written in place: after the run it is the
// same device node, not a file. The node is the test's own, with the
// numbers of the system's null device, so the picture read back from it
// ends at once.
TEST_F(ProgramTest, ADeviceTestTgaStaysTheDevice)
{
#if defined(_WIN32)
    GTEST_SKIP() << "device nodes are POSIX's";
#else
    PutValidInput();
    const std::string output = dir.Path("test.tga");
    if (const std::string why = MakeDevice(output, Device::Null); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(chmod(output.c_str(), 0666), 0);
    const RunResult result = RunConversion(dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "test.tga : Error while reading file\n");
    struct stat after;
    ASSERT_EQ(lstat(output.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, makedev(1, 3));
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 2);
#endif
}

TEST_F(ProgramTest, ArgumentsAreAnsweredOrRefusedWithoutTouchingAFile)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        // The whole output, or for --help how it starts.
        std::string out;
    };
    const std::string refusal = "tga-reader : unexpected argument \"";
    // Arguments match only as a whole, so --version2 is refused, and --help counts only when
    // alone. With --help first, the refusal names the second argument; with image2.tga first, it
    // names that one.
    const Case cases[] = {
        {{"--help"}, 0, "Usage: tga-reader [--help | --version]\n"},
        {{"--version"}, 0, std::string("tga-reader ") + TGA_READER_VERSION + "\n"},
        {{"picture.tga"}, 1, refusal + "picture.tga\" (see tga-reader --help)\n"},
        {{"-h"}, 1, refusal + "-h\" (see tga-reader --help)\n"},
        {{"--version2"}, 1, refusal + "--version2\" (see tga-reader --help)\n"},
        {{""}, 1, refusal + "\" (see tga-reader --help)\n"},
        {{"--help", "--version"}, 1, refusal + "--version\" (see tga-reader --help)\n"},
        {{"image2.tga", "--help"}, 1, refusal + "image2.tga\" (see tga-reader --help)\n"},
    };
    PutValidInput();
    const Bytes input = ReadBytes(dir.Path("image2.tga"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        for (const bool withOutput : {false, true}) {
            if (withOutput)
                WriteBytes(dir.Path("test.tga"), {1, 2, 3});
            // SDL has no video driver of this name, so no window could open even if the program
            // went on to show a picture.
            const RunResult result = RunProgram(TGA_READER_BIN, dir.Path(), {{"SDL_VIDEODRIVER", "tga-test-no-such-driver"}},
                                                  60, {}, c.args);
            EXPECT_EQ(result.status, c.status);
            if (c.args == std::vector<std::string>{"--help"}) {
                EXPECT_EQ(result.out.substr(0, c.out.size()), c.out);
                EXPECT_NE(result.out.find("image2.tga"), std::string::npos);
            } else {
                EXPECT_EQ(result.out, c.out);
            }
            // Nothing was read into a test.tga, nor any file made or changed.
            EXPECT_EQ(ReadBytes(dir.Path("image2.tga")), input);
            if (withOutput)
                EXPECT_EQ(ReadBytes(dir.Path("test.tga")), (Bytes{1, 2, 3}));
            else
                EXPECT_FALSE(FileExists(dir.Path("test.tga")));
            // The input alone makes one entry and an earlier test.tga a second; a stray temporary
            // file would raise the count.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), withOutput ? 2 : 1);
            // All cases share dir, so the next one must start without a test.tga. Removing a file
            // that does not exist is not an error.
            std::filesystem::remove(dir.Path("test.tga"));
        }
    }
}

TEST_F(ProgramTest, OutputThatCannotBeCreatedIsReported)
{
    PutValidInput();
    // A folder holding the output's name cannot be opened as a file for writing.
    std::filesystem::create_directory(dir.Path("test.tga"));
    const RunResult result = RunConversion(dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "test.tga : Error while opening file\n");
}

// A write that fails is reported with one line: to a new file, which a
// limit on the file's size stops and the earlier test.tga outlives, or in
// place, to a full device the test made, which stays that device.
TEST_F(ProgramTest, FailedWriteIsReported)
{
#if defined(_WIN32)
    GTEST_SKIP() << "a write is made to fail by a file size limit or a device of the test's own, both POSIX";
#else
    // Large enough that the writes reach the file before the close.
    const int32_t width = 400, height = 400;
    const CColorArray pixels = DrawPicture(PictureKind::Photo, width, height);
    gTGA.Save(dir.Path("image2.tga").c_str(), width, height, pixels.Get(), false);
    const Bytes earlier = {1, 2, 3};
    struct Case {
        const char* what;
        bool device;
        uint64_t fileLimit;
    };
    const Case cases[] = {
        {"a new file stopped at once", false, 0},
        {"a new file stopped mid-way", false, 64 << 10},
        {"a full device written in place", true, 0},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir run;
        std::filesystem::copy_file(dir.Path("image2.tga"), run.Path("image2.tga"));
        RunResult result;
        if (c.device) {
            const std::string why = MakeDevice(run.Path("test.tga"), Device::Full);
            if (!why.empty()) {
                skipped = why;
                continue;
            }
            result = RunConversion(run);
            struct stat status {};
            ASSERT_EQ(stat(run.Path("test.tga").c_str(), &status), 0);
            EXPECT_TRUE(S_ISCHR(status.st_mode));
            EXPECT_EQ(status.st_rdev, makedev(1, 7));
        } else {
            WriteBytes(run.Path("test.tga"), earlier);
            const uint64_t limit = c.fileLimit;
            result = RunConversion(run, 60, [limit] { LimitFileSize(limit); });
            EXPECT_EQ(ReadBytes(run.Path("test.tga")), earlier);
        }
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "test.tga : Error while writing file\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run.Path()), std::filesystem::directory_iterator()),
                  2);
    }
    if (!skipped.empty())
        GTEST_SKIP() << "the full device's case: " << skipped;
#endif
}

// A test.tga that cannot be put in place is reported at the close: every
// name the new file could take beside it is taken (files planted under the
// names the program's process tries). The earlier test.tga and the planted
// files keep their bytes, and nothing else is left. Where new files cannot
// be nameless, the new file needs a name at the start, and the open fails.
TEST_F(ProgramTest, OutputThatCannotBePutInPlaceIsReportedAtTheClose)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the names follow from a forked child's process number";
#else
    PutValidInput();
    const Bytes earlier = {1, 2, 3};
    WriteBytes(dir.Path("test.tga"), earlier);
    const RunResult result = RunConversion(dir, 60, [] {
        std::vector<char> name(sizeof "test.tga" + kTemporarySuffixBytes);
        CreateBeside("test.tga", name.data(), static_cast<unsigned>(getpid()), [](const char* offered) {
            WriteBytes(offered, Bytes{9});
            errno = EEXIST;
            return -1;
        });
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out == "test.tga : Error while closing file\n" ||
                result.out == "test.tga : Error while opening file\n")
        << result.out;
    EXPECT_EQ(ReadBytes(dir.Path("test.tga")), earlier);
    size_t planted = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        if (name == "image2.tga" || name == "test.tga")
            continue;
        ++planted;
        EXPECT_EQ(ReadBytes(entry.path().string()), Bytes{9}) << name;
    }
    EXPECT_EQ(planted, static_cast<size_t>(kTemporaryAttempts));
#endif
}

}  // namespace
