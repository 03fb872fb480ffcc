#include "Pictures.h"
#include "support/Limits.h"
#include "tga/TgaFixture.h"

#include <algorithm>

namespace {

using DecodeTest = TgaFixture;

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(DecodeTest, EveryRowAndColumnOrderComesOutTopLeftFirst)
{
    // File order A B C D, as raw pixels and as one raw packet that runs from
    // the first row into the second of a 2 x 2 picture; a column of two
    // takes A B.
    const CColor a(1, 0, 0), b(2, 0, 0), c(3, 0, 0), d(4, 0, 0);
    const Bytes pixels = {0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4};
    struct Case {
        uint8_t descriptor;
        uint16_t width, height;
        std::vector<CColor> expected;
    };
    const Case cases[] = {
        {0x00, 2, 2, {c, d, a, b}},  // bottom up, left to right
        {0x10, 2, 2, {d, c, b, a}},  // bottom up, right to left
        {0x20, 2, 2, {a, b, c, d}},  // top down, left to right
        {0x30, 2, 2, {b, a, d, c}},  // top down, right to left
        {0x00, 1, 2, {b, a}},        // bottom up: the first file pixel at the bottom
        {0x20, 1, 2, {a, b}},
        {0x00, 2, 1, {a, b}},  // one row: left to right whichever way up
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "descriptor " << int(k.descriptor) << ", " << k.width << " x " << k.height);
        const Bytes used(pixels.begin(), pixels.begin() + 3 * k.width * k.height);
        const uint8_t packet = static_cast<uint8_t>(k.width * k.height - 1);
        for (const Bytes& file : {TgaFile(ImageFields(2, 24, k.width, k.height, k.descriptor), used),
                                  TgaFile(ImageFields(10, 24, k.width, k.height, k.descriptor), Concat({{packet}, used}))}) {
            const Picture p = Decode(file);
            EXPECT_EQ(p.width, k.width);
            EXPECT_EQ(p.height, k.height);
            EXPECT_EQ(p.pixels, k.expected);
        }
    }
}

TEST_F(DecodeTest, PixelValuesConvertByKindAndDepth)
{
    struct Case {
        const char* what;
        uint8_t type;
        uint8_t depth;
        Bytes value;
        CColor expected;
    };
    const Case cases[] = {
        {"x555 white", 2, 16, {0xFF, 0xFF}, CColor(248, 248, 248)},
        {"x555 red", 2, 16, {0x00, 0x7C}, CColor(248, 0, 0)},
        {"x555 green", 2, 16, {0xE0, 0x03}, CColor(0, 248, 0)},
        {"x555 blue", 2, 16, {0x1F, 0x00}, CColor(0, 0, 248)},
        {"x555 bit 15 ignored", 2, 16, {0x00, 0x80}, CColor(0, 0, 0, 255)},
        {"8-bit true colour", 2, 8, {0x7F}, CColor(0, 0, 0, 255)},
        {"24-bit blue, green, red", 2, 24, {1, 2, 3}, CColor(3, 2, 1)},
        {"32-bit keeps alpha", 2, 32, {1, 2, 3, 4}, CColor(3, 2, 1, 4)},
        {"32-bit keeps alpha 0", 2, 32, {9, 8, 7, 0}, CColor(7, 8, 9, 0)},
        {"8-bit grey", 3, 8, {0x5A}, CColor(0x5A, 0x5A, 0x5A)},
        {"16-bit grey then alpha", 3, 16, {0x10, 0xC8}, CColor(0x10, 0x10, 0x10, 0xC8)},
        {"24-bit grey, top byte", 3, 24, {1, 2, 3}, CColor(3, 3, 3)},
        {"32-bit grey, top byte", 3, 32, {1, 2, 3, 4}, CColor(4, 4, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Raw, then as a run packet and as a raw packet.
        const Picture raw = Decode(TgaFile(ImageFields(c.type, c.depth, 1, 1), c.value));
        ASSERT_EQ(raw.pixels.size(), 1u);
        EXPECT_EQ(raw.pixels[0].Packed(), c.expected.Packed());
        const Picture run = Decode(TgaFile(ImageFields(c.type | 8, c.depth, 2, 1), Concat({{0x81}, c.value})));
        EXPECT_EQ(run.pixels, (std::vector<CColor>{c.expected, c.expected}));
        const Picture packet = Decode(TgaFile(ImageFields(c.type | 8, c.depth, 1, 1), Concat({{0x00}, c.value})));
        EXPECT_EQ(packet.pixels, std::vector<CColor>{c.expected});
    }
}

TgaHeaderFields Mapped(uint8_t type, uint8_t depth, uint16_t width, uint16_t first, uint16_t length, uint8_t entryBits)
{
    TgaHeaderFields f = ImageFields(type, depth, width, 1);
    f.colorMapType = 1;
    f.colorMapFirst = first;
    f.colorMapLength = length;
    f.colorMapEntrySize = entryBits;
    return f;
}

TEST_F(DecodeTest, ColourMappedPixelsSelectEntriesWithTheirAlpha)
{
    const Bytes map32 = {1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255};
    EXPECT_EQ(Decode(TgaFile(Mapped(1, 8, 3, 0, 3, 32), Concat({map32, {2, 0, 1}}))).pixels,
              (std::vector<CColor>{CColor(9, 8, 7, 255), CColor(3, 2, 1, 0), CColor(6, 5, 4, 128)}));
    // colorMapFirst is the value that selects entry 0.
    EXPECT_EQ(Decode(TgaFile(Mapped(1, 8, 2, 10, 3, 32), Concat({map32, {12, 10}}))).pixels,
              (std::vector<CColor>{CColor(9, 8, 7, 255), CColor(3, 2, 1, 0)}));
    // 16-bit indices, run-length encoded.
    EXPECT_EQ(Decode(TgaFile(Mapped(9, 16, 3, 0x100, 3, 32), Concat({map32, {0x82, 0x01, 0x01}}))).pixels,
              (std::vector<CColor>(3, CColor(6, 5, 4, 128))));
}

TEST_F(DecodeTest, ColourMapEntriesOfEverySize)
{
    struct Case {
        uint8_t bits;
        Bytes entry;
        CColor expected;
    };
    const Case cases[] = {
        {15, {0x00, 0xFC}, CColor(248, 0, 0)},  // bit 15 ignored
        {16, {0xE0, 0x03}, CColor(0, 248, 0)},
        {24, {1, 2, 3}, CColor(3, 2, 1)},
        {32, {1, 2, 3, 4}, CColor(3, 2, 1, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.bits) << "-bit entries");
        const Bytes map = Concat({c.entry, c.entry});
        EXPECT_EQ(Decode(TgaFile(Mapped(1, 8, 1, 0, 2, c.bits), Concat({map, {1}}))).pixels,
                  std::vector<CColor>{c.expected});
    }
}

TEST_F(DecodeTest, UndeclaredMapOfOddEntriesTakesNoBytesAndIsBlack)
{
    TgaHeaderFields f = Mapped(1, 8, 2, 0, 4, 8);
    f.colorMapType = 0;
    EXPECT_EQ(Decode(TgaFile(f, {3, 0})).pixels, (std::vector<CColor>(2, CColor())));
}

// An index below the map's first value or past its last is refused,
// raw or run-length, one byte or two, in a map that every byte value would
// select but one; a file that is also cut short is reported as cut short.
TEST_F(DecodeTest, IndexOutsideTheMapIsRefused)
{
    const Bytes map = {1, 2, 3, 4, 5, 6};
    Bytes grey;
    for (int i = 0; i < 256; ++i)
        grey.insert(grey.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    const Bytes greyShort(grey.begin(), grey.end() - 3);
    struct Case {
        const char* what;
        Bytes file;
        const char* line;
    };
    const Case cases[] = {
        {"below the first", TgaFile(Mapped(1, 8, 1, 3, 2, 24), Concat({map, {2}})), kWrongFormatLine},
        {"past the last", TgaFile(Mapped(1, 8, 1, 3, 2, 24), Concat({map, {9}})), kWrongFormatLine},
        {"past the last, in a run", TgaFile(Mapped(9, 8, 2, 0, 2, 24), Concat({map, {0x81, 2}})), kWrongFormatLine},
        {"two bytes, past the last", TgaFile(Mapped(1, 16, 1, 0x100, 2, 24), Concat({map, {0x02, 0x01}})),
         kWrongFormatLine},
        {"255 in 255 entries", TgaFile(Mapped(1, 8, 2, 0, 255, 24), Concat({greyShort, {0, 255}})), kWrongFormatLine},
        {"255 in 255 entries, run-length", TgaFile(Mapped(9, 8, 2, 0, 255, 24), Concat({greyShort, {0x01, 0, 255}})),
         kWrongFormatLine},
        {"0 in 256 entries from 1", TgaFile(Mapped(1, 8, 2, 1, 256, 24), Concat({grey, {1, 0}})), kWrongFormatLine},
        {"0 in 256 entries from 1, run-length", TgaFile(Mapped(9, 8, 2, 1, 256, 24), Concat({grey, {0x01, 1, 0}})),
         kWrongFormatLine},
        {"past the last, then cut short", TgaFile(Mapped(9, 8, 4, 0, 2, 24), Concat({map, {0x00, 7, 0x01}})),
         kReadErrorLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult result = Refuse(c.file);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, Line(c.line));
    }
}

// A picture decoded in several rounds of bands, raw and as 128-pixel raw
// packets, with one index outside its map of 255 entries, in the first
// round or a later one, in either set of slots, on one thread and on four.
// Each is refused.
TEST_F(DecodeTest, IndexOutsideTheMapIsRefusedFromAnyRound)
{
    constexpr uint16_t kWidth = 4096;
    constexpr uint16_t kHeight = 1100;
    Bytes map(255 * 3);
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = static_cast<uint8_t>(i);
    for (const uint8_t type : {uint8_t(1), uint8_t(9)}) {
        for (const size_t bad : {size_t(0), size_t(500000), size_t(1500000), size_t(kWidth) * kHeight - 1}) {
            SCOPED_TRACE(testing::Message() << (type == 1 ? "raw" : "run-length") << ", pixel " << bad);
            Bytes values(size_t(kWidth) * kHeight);
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = static_cast<uint8_t>(i % 255);
            values[bad] = 255;
            Bytes body = map;
            for (size_t i = 0; i < values.size(); i += 128) {
                if (type == 9)
                    body.push_back(127);
                body.insert(body.end(), values.begin() + static_cast<std::ptrdiff_t>(i),
                            values.begin() + static_cast<std::ptrdiff_t>(i + 128));
            }
            TgaHeaderFields f = Mapped(type, 8, kWidth, 0, 255, 24);
            f.height = kHeight;
            EXPECT_EQ(Refuse(TgaFile(f, body)).out, Line(kWrongFormatLine));
        }
    }
}

// One-byte indices into a map that every byte value selects are looked up
// unchecked; one entry fewer, or a first value above 0, and they are checked
// (the refusals are among IndexOutsideTheMapIsRefused's).
TEST_F(DecodeTest, ByteIndicesAtTheEdgesOfAWholeMap)
{
    Bytes map;
    for (int i = 0; i < 256; ++i)
        map.insert(map.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    const Bytes shortMap(map.begin(), map.end() - 3);
    const auto grey = [](int i) { return CColor(uint8_t(i), uint8_t(i), uint8_t(i)); };
    for (const uint8_t type : {uint8_t(1), uint8_t(9)}) {
        SCOPED_TRACE(type == 1 ? "raw" : "run-length");
        // Two raw values, behind a packet header in the run-length form.
        const auto file = [&](uint16_t first, const Bytes& entries, uint8_t a, uint8_t b) {
            const uint16_t length = static_cast<uint16_t>(entries.size() / 3);
            Bytes values = type == 1 ? Bytes{a, b} : Bytes{0x01, a, b};
            return TgaFile(Mapped(type, 8, 2, first, length, 24), Concat({entries, values}));
        };
        EXPECT_EQ(Decode(file(0, map, 255, 0)).pixels, (std::vector<CColor>{grey(255), grey(0)}));
        EXPECT_EQ(Decode(file(1, map, 255, 1)).pixels, (std::vector<CColor>{grey(254), grey(0)}));
        EXPECT_EQ(Decode(file(0, shortMap, 254, 0)).pixels, (std::vector<CColor>{grey(254), grey(0)}));
    }
}

TEST_F(DecodeTest, ImageIdAndForeignColourMapsAreSkipped)
{
    const Bytes pixels = {1, 2, 3, 4, 5, 6};
    const std::vector<CColor> expected = Decode(TgaFile(ImageFields(2, 24, 2, 1), pixels)).pixels;

    TgaHeaderFields withId = ImageFields(2, 24, 2, 1);
    withId.idLength = 5;
    EXPECT_EQ(Decode(TgaFile(withId, Concat({{'h', 'e', 'l', 'l', 'o'}, pixels}))).pixels, expected);

    TgaHeaderFields withMap = ImageFields(2, 24, 2, 1);
    withMap.colorMapType = 1;
    withMap.colorMapLength = 3;
    withMap.colorMapEntrySize = 15;
    withMap.idLength = 1;
    EXPECT_EQ(Decode(TgaFile(withMap, Concat({{0xEE}, Bytes(6, 0xCC), pixels}))).pixels, expected);
}

TEST_F(DecodeTest, RunLengthPacketsMayCrossRowsButNotPassTheEnd)
{
    const Bytes packet = {0x83, 1, 2, 3, 4};
    EXPECT_EQ(Decode(TgaFile(ImageFields(10, 32, 4, 1), packet)).pixels, std::vector<CColor>(4, CColor(3, 2, 1, 4)));
    EXPECT_EQ(Decode(TgaFile(ImageFields(10, 32, 2, 2), packet)).pixels, std::vector<CColor>(4, CColor(3, 2, 1, 4)));

    const RunResult past = Refuse(TgaFile(ImageFields(10, 32, 3, 1), packet));
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(past.out, Line(kWrongFormatLine));
    // The same with more bytes after it than the largest packet takes, which
    // the walk passes without a look at each packet where even the largest
    // would end by the last pixel: a picture of fewer than 128 pixels has no
    // such packet.
    const RunResult pastWithMore = Refuse(TgaFile(ImageFields(10, 32, 3, 1), Concat({packet, Bytes(600, 0)})));
    EXPECT_EQ(pastWithMore.status, 1);
    EXPECT_EQ(pastWithMore.out, Line(kWrongFormatLine));

    // A run of 2, then a raw packet of 3 that runs from row 0 into row 1 of a
    // 3 x 2 top-down picture, then a run of 1.
    const Picture mixed = Decode(TgaFile(ImageFields(10, 24, 3, 2, 0x20),
                                         {0x81, 1, 1, 1, 0x02, 2, 2, 2, 3, 3, 3, 4, 4, 4, 0x80, 5, 5, 5}));
    EXPECT_EQ(mixed.pixels, (std::vector<CColor>{CColor(1, 1, 1), CColor(1, 1, 1), CColor(2, 2, 2),
                                                 CColor(3, 3, 3), CColor(4, 4, 4), CColor(5, 5, 5)}));
    // Bytes after the last packet are not looked at.
    EXPECT_EQ(Decode(TgaFile(ImageFields(10, 32, 4, 1), Concat({packet, {0xFF, 0xFF}}))).pixels.size(), 4u);
}

TEST_F(DecodeTest, LongStreamsSpanManyReads)
{
    // 300 x 300 pixels alternating raw packets of 2 and runs of 128, so that
    // packets straddle the decoder's internal chunks.
    const uint16_t side = 300;
    Bytes body;
    std::vector<CColor> expected;
    uint8_t shade = 0;
    while (expected.size() < size_t(side) * side) {
        const size_t left = size_t(side) * side - expected.size();
        if (left >= 2 && shade % 2 == 0) {
            body.insert(body.end(), {0x01, shade, 1, 2, uint8_t(shade + 1), 3, 4});
            expected.push_back(CColor(2, 1, shade));
            expected.push_back(CColor(4, 3, uint8_t(shade + 1)));
        } else {
            const size_t n = std::min<size_t>(left, 128);
            body.insert(body.end(), {uint8_t(0x80 | (n - 1)), shade, shade, shade});
            expected.insert(expected.end(), n, CColor(shade, shade, shade));
        }
        ++shade;
    }
    EXPECT_EQ(Decode(TgaFile(ImageFields(10, 24, side, side, 0x20), body)).pixels, expected);
}

// The walk over a long stream also starts at bytes inside packets and takes
// what it finds from there once the walk from the true start has reached
// the same header. Here no such place exists: every packet is a 32-bit run
// of one pixel, 5 bytes, whose value bytes each read as the header of a
// run, so a walk from a value byte also steps 5 bytes and stays on value
// bytes to the end; and as 5 divides no power of 2, such a walk starts at
// some place in every part of every slot but the first. The stream is also
// followed by many bytes that would read as runs of 128 pixels each.
TEST_F(DecodeTest, StreamsThatAWalkFromInsideAPacketNeverFallsInStepWith)
{
    constexpr uint16_t kSide = 1024;
    for (const size_t after : {size_t(0), size_t(1) << 20}) {
        SCOPED_TRACE(testing::Message() << after << " bytes after the stream");
        Bytes body;
        for (size_t pixel = 0; pixel < size_t(kSide) * kSide; ++pixel)
            body.insert(body.end(), {0x80, 0x90, 0xA0, 0xB0, 0xC0});
        body.resize(body.size() + after, 0xFF);
        const Picture got = Decode(TgaFile(ImageFields(10, 32, kSide, kSide, 8), body));
        EXPECT_TRUE(got.pixels == std::vector<CColor>(size_t(kSide) * kSide, CColor(0xB0, 0xA0, 0x90, 0xC0)));
    }
}

// Wide pictures of many short packets and long ones, which the decoder takes
// whole from its buffer, several at a time: each packed variant must give
// the colours of its raw form, at every place in the row.
TEST_F(DecodeTest, PackedVariantsDecodeAsTheirRawForm)
{
    for (const PictureKind kind : {PictureKind::Photo, PictureKind::Flat}) {
        for (const auto& [width, height] : {std::pair{61, 13}, std::pair{300, 40}, std::pair{9, 7}}) {
            const CColorArray drawn = DrawPicture(kind, width, height);
            const CColor* pixels = drawn.Get();
            for (const TgaVariant& packed : kTgaVariants) {
                if (!(packed.imageType & 8))
                    continue;
                SCOPED_TRACE(testing::Message() << packed.name << " " << width << " x " << height);
                TgaVariant raw = packed;
                raw.imageType = static_cast<uint8_t>(packed.imageType & ~8);
                const Picture expected = Decode(VariantFile(raw, pixels, width, height));
                EXPECT_EQ(Decode(VariantFile(packed, pixels, width, height)).pixels, expected.pixels);
            }
        }
    }
}

TEST_F(DecodeTest, EmptyPicturesReadNoPixelBytes)
{
    for (const TgaHeaderFields& f : {ImageFields(2, 32, 0, 7), ImageFields(10, 24, 9, 0), ImageFields(3, 8, 0, 0)}) {
        const Picture p = Decode(HeaderBytes(f));
        EXPECT_EQ(p.width, f.width);
        EXPECT_EQ(p.height, f.height);
        EXPECT_TRUE(p.pixels.empty());
    }
}

TEST_F(DecodeTest, TruncatedFilesEndWithReadError)
{
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"inside the image ID",
         [] {
             TgaHeaderFields f = ImageFields(2, 24, 1, 1);
             f.idLength = 9;
             return TgaFile(f, {1, 2});
         }()},
        {"inside the colour map", TgaFile(Mapped(1, 8, 1, 0, 4, 24), Bytes(11, 0))},
        {"one byte short of the pixels", TgaFile(ImageFields(2, 24, 2, 2), Bytes(11, 0))},
        {"inside a raw packet", TgaFile(ImageFields(10, 24, 4, 1), {0x03, 1, 2, 3, 4, 5})},
        {"before a packet header", TgaFile(ImageFields(10, 24, 300, 1), {0xFF, 1, 2, 3})},
        // The largest packet there is, a byte short: the stream is read ahead
        // by exactly one such packet, so the missing byte must still be asked for.
        {"the last byte of a 128-pixel 32-bit raw packet",
         [] {
             Bytes body = {0x7F};
             body.resize(1 + 128 * 4 - 1, 0x33);
             return TgaFile(ImageFields(10, 32, 128, 1), body);
         }()},
        {"huge raw picture in a short file", TgaFile(ImageFields(2, 32, 65535, 65535), Bytes(12, 0))},
        {"huge packed picture in a short file", TgaFile(ImageFields(10, 32, 65535, 65535), {0xFF, 1, 2, 3, 4})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult result = Refuse(c.file);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, Line(kReadErrorLine));
    }
}

TEST_F(DecodeTest, PictureTooLargeForMemoryIsRefusedWithOneLine)
{
#if defined(_WIN32)
    GTEST_SKIP() << "a memory limit is tried in a forked child, and Windows has no fork";
#else
    if (const char* why = WhyMemoryCannotBeLimited())
        GTEST_SKIP() << why;
    // 4096 x 4096 pixels in runs of 128: a small file for a 64 MiB picture.
    Bytes body;
    for (int i = 0; i < 4096 * 4096 / 128; ++i)
        body.insert(body.end(), {0xFF, 1, 2, 3, 4});
    const std::string path = Put(TgaFile(ImageFields(10, 32, 4096, 4096), body));
    const RunResult result = RunInChild([&] {
        LimitMemory(32u << 20);
        int32_t width = 0;
        int32_t height = 0;
        gTGA.Load(path.c_str(), width, height);
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, Line("TGA %s : Out of memory"));
#endif
}

}  // namespace
