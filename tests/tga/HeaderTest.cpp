/*
 * Feeds hand-built TGA headers to the codec and checks the fields it fills in, the headers it
 * accepts and the error it reports for the others. Headers expected to pass go through Read, which
 * runs the header reader alone on a file holding just those bytes. Those expected to fail go
 * through the fixture's Refuse, and the tests compare the resulting exit status and printed line.
 * The last test covers the same error path on a file opened for writing.
 */
#include "tga/TgaFixture.h"

#include <filesystem>
#include <iterator>

// Outside the anonymous namespace: the codec lets this fixture read a header
// alone and end a file it holds open with its error.
class HeaderTest : public TgaFixture {
protected:
    // TEST_F derives a class for each test, and C++ friendship is not inherited, so tests reach
    // the codec's closed members through this fixture. The call is not wrapped in RunCatching, so
    // pass only headers that should be accepted.
    TGAHeader Read(const Bytes& bytes)
    {
        const std::string path = Put(bytes);
        FileHandle* handle = gFileIO.Open(path.c_str(), "rb");
        TGAHeader header{};
        gTGA.ReadHeader(handle, header);
        gFileIO.Close(handle);
        return header;
    }

    // Ends a file the codec holds open with the codec's error.
    void FailOn(FileHandle* handle) { gTGA.Error("Wrong format", handle); }
};

namespace {

TEST_F(HeaderTest, ReadsEveryFieldOfAnAcceptedHeader)
{
    const TGAHeader h = Read({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 0x18, 0});
    EXPECT_EQ(h.idLength, 0);
    EXPECT_EQ(h.colorMapType, 0);
    EXPECT_EQ(h.imageType, 2);
    EXPECT_EQ(h.width, 2);
    EXPECT_EQ(h.height, 1);
    EXPECT_EQ(h.pixelDepth, 24);
    EXPECT_EQ(h.alphaBits, 0);
    EXPECT_FALSE(h.rightToLeft);
    EXPECT_TRUE(h.bottomUp);

    // Two-byte fields are stored low byte first, so 0x34, 0x12 must read as 0x1234. Almost every
    // field gets its own value, so a swapped or shifted field shows up. A width of 0xFF, 0xFF must
    // give 65535, not a negative number.
    const TGAHeader all = Read({5, 1, 9, 0x34, 0x12, 0x00, 0x01, 32, 0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF, 0x01, 0x02, 8, 0x28});
    EXPECT_EQ(all.idLength, 5);
    EXPECT_EQ(all.colorMapType, 1);
    EXPECT_EQ(all.imageType, 9);
    EXPECT_EQ(all.colorMapFirst, 0x1234);
    EXPECT_EQ(all.colorMapLength, 0x100);
    EXPECT_EQ(all.colorMapEntrySize, 32);
    EXPECT_EQ(all.xOrigin, 0x2211);
    EXPECT_EQ(all.yOrigin, 0x4433);
    EXPECT_EQ(all.width, 65535);
    EXPECT_EQ(all.height, 0x0201);
    EXPECT_EQ(all.alphaBits, 8);
    EXPECT_FALSE(all.rightToLeft);
    EXPECT_FALSE(all.bottomUp);
}

TEST_F(HeaderTest, DescriptorGivesAlphaBitsAndOrder)
{
    struct Case {
        uint8_t descriptor;
        uint8_t alphaBits;
        bool rightToLeft;
        bool bottomUp;
    };
    // The low four bits are the alpha count, 0x10 means right to left, and 0x20 clears bottomUp.
    // For example, 0x38 is 0x20 + 0x10 + 0x08: 8 alpha bits, right to left, top row first.
    for (const Case& c : {Case{0x00, 0, false, true}, Case{0x20, 0, false, false}, Case{0x10, 0, true, true},
                          Case{0x30, 0, true, false}, Case{0x08, 8, false, true}, Case{0x01, 1, false, true},
                          Case{0x38, 8, true, false}}) {
        SCOPED_TRACE(testing::Message() << "descriptor " << int(c.descriptor));
        TgaHeaderFields fields;
        fields.descriptor = c.descriptor;
        const TGAHeader h = Read(HeaderBytes(fields));
        EXPECT_EQ(h.alphaBits, c.alphaBits);
        EXPECT_EQ(h.rightToLeft, c.rightToLeft);
        EXPECT_EQ(h.bottomUp, c.bottomUp);
    }
}

// Headers the codec takes although a stricter reader might not.
TEST_F(HeaderTest, AcceptsWhatOnlyTheListedTestsWouldRefuse)
{
    auto fields = [](uint8_t type, uint8_t mapType, uint16_t mapLength, uint8_t entrySize, uint8_t depth) {
        TgaHeaderFields f = ImageFields(type, depth, 0, 0);
        f.colorMapType = mapType;
        f.colorMapLength = mapLength;
        f.colorMapEntrySize = entrySize;
        return f;
    };
    // Two of these cases pin when the map's entry size matters: 8-bit entries pass if the map
    // length is 0 or the map type is 0. With type 1 and a length of 256, the same entry size is
    // refused in RefusesBadFieldsWithWrongFormat.
    for (const TgaHeaderFields& f : {
             fields(1, 1, 4, 15, 8),   // 15-bit entries, 8-bit pixels
             fields(2, 1, 0, 8, 24),   // true colour declaring an empty map of odd entries
             fields(1, 0, 3, 8, 8),    // mapped without a declared map: entry size untested
             fields(2, 0, 0, 0, 8),    // 8-bit true colour
             fields(3, 0, 0, 0, 32),   // 32-bit greyscale
             fields(11, 0, 0, 0, 16),  // run-length greyscale
             fields(9, 1, 2, 32, 16),  // run-length mapped, 16-bit indices
         }) {
        SCOPED_TRACE(testing::Message() << "type " << int(f.imageType) << " depth " << int(f.pixelDepth));
        const TGAHeader h = Read(HeaderBytes(f));
        EXPECT_EQ(h.imageType, f.imageType);
    }
}

TEST_F(HeaderTest, RefusesEveryOtherImageType)
{
    for (int type = 0; type < 256; ++type) {
        // Clearing bit 3 folds the run-length types onto the plain ones: 9, 10 and 11 become 1, 2
        // and 3 and are skipped. Type 8 becomes 0 and 12 becomes 4, so both must be refused, as
        // must 17, which keeps its higher bit.
        const int kind = type & ~8;
        if (kind >= 1 && kind <= 3)
            continue;
        TgaHeaderFields f;
        f.imageType = static_cast<uint8_t>(type);
        const RunResult result = Refuse(HeaderBytes(f));
        EXPECT_EQ(result.status, 1) << "type " << type;
        EXPECT_EQ(result.out, Line(kWrongFormatLine)) << "type " << type;
    }
}

TEST_F(HeaderTest, RefusesBadFieldsWithWrongFormat)
{
    struct Case {
        const char* what;
        TgaHeaderFields fields;
    };
    // Starts from the default fields, which DescriptorGivesAlphaBitsAndOrder shows to be accepted
    // with descriptor 0, so a refusal comes from what the case changes.
    auto with = [](auto change) {
        TgaHeaderFields f;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"colour-map type 2", with([](TgaHeaderFields& f) { f.colorMapType = 2; })},
        {"8-bit map entries", with([](TgaHeaderFields& f) { f.imageType = 1; f.colorMapType = 1; f.colorMapLength = 256; f.colorMapEntrySize = 8; f.pixelDepth = 8; })},
        {"map entries of 0 bits on a true-colour image", with([](TgaHeaderFields& f) { f.colorMapType = 1; f.colorMapLength = 1; })},
        {"pixel depth 15", with([](TgaHeaderFields& f) { f.pixelDepth = 15; })},
        {"pixel depth 0", with([](TgaHeaderFields& f) { f.pixelDepth = 0; })},
        {"pixel depth 33", with([](TgaHeaderFields& f) { f.pixelDepth = 33; })},
        {"2 alpha bits", with([](TgaHeaderFields& f) { f.descriptor = 0x02; })},
        {"15 alpha bits", with([](TgaHeaderFields& f) { f.descriptor = 0x0F; })},
        {"interleave bit 6", with([](TgaHeaderFields& f) { f.descriptor = 0x40; })},
        {"interleave bit 7", with([](TgaHeaderFields& f) { f.descriptor = 0x80; })},
        {"mapped with an empty map", with([](TgaHeaderFields& f) { f.imageType = 1; f.colorMapType = 1; f.colorMapEntrySize = 24; f.pixelDepth = 8; })},
        {"run-length mapped with no map", with([](TgaHeaderFields& f) { f.imageType = 9; f.pixelDepth = 8; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult result = Refuse(HeaderBytes(c.fields));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, Line(kWrongFormatLine));
    }
}

TEST_F(HeaderTest, EachFieldIsTestedBeforeTheNextIsRead)
{
    const Bytes accepted = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 0x18, 0};
    struct Case {
        Bytes bytes;
        const char* line;
    };
    // Where the bytes stop is what proves the order. If a bad field is the last byte present,
    // reading on before testing it would give the read error instead of the format error. With 17
    // bytes, depth 15 is refused as a wrong format, while depth 24 passes and the absent
    // descriptor gives the read error.
    const Case cases[] = {
        {Bytes(accepted.begin(), accepted.begin() + 10), kReadErrorLine},
        {Bytes(accepted.begin(), accepted.end() - 1), kReadErrorLine},
        {{}, kReadErrorLine},
        {{0x00, 0x05}, kWrongFormatLine},             // map type refused before the image type is read
        {{0x00, 0x00, 0x04}, kWrongFormatLine},       // image type refused before the map fields
        {{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 15}, kWrongFormatLine},  // depth before descriptor
        {{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24}, kReadErrorLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes");
        const RunResult result = Refuse(c.bytes);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, Line(c.line));
    }
}

// An error while a replacement is being written removes the new file and
// leaves the old one as it was, byte for byte and alone in its folder.
TEST_F(HeaderTest, AnErrorOnAFileBeingWrittenLeavesTheOldOne)
{
    const std::string path = Put({7, 7, 7}, "test.tga");
    const RunResult result = RunCatching([&] {
        // The test never closes this handle itself; ending the file is left to the error call. The
        // two bytes written first make sure the replacement has content when it is abandoned.
        FileHandle* handle = gFileIO.OpenReplacing(path.c_str());
        gFileIO.WriteU16(handle, 0x0101);
        FailOn(handle);
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, LineFor(kWrongFormatLine, path));
    EXPECT_EQ(ReadBytes(path), (Bytes{7, 7, 7}));
    // Matching bytes alone would not reveal a leftover new file beside the old one; that would
    // make this count 2.
    const auto names = std::filesystem::directory_iterator(dir.Path());
    EXPECT_EQ(std::distance(begin(names), end(names)), 1);
}

}  // namespace
