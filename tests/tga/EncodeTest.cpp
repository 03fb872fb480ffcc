#include "tga/TgaFixture.h"

#include <random>
#include <sstream>

namespace {

class EncodeTest : public TgaFixture {
protected:
    Bytes Encode(int32_t width, int32_t height, const std::vector<CColor>& pixels, bool rle)
    {
        const std::string path = dir.Path("out.tga");
        gTGA.Save(path.c_str(), width, height, pixels.data(), rle);
        return ReadBytes(path);
    }

    // The pixel data written for one row.
    Bytes EncodeRow(const std::vector<CColor>& row)
    {
        const Bytes file = Encode(static_cast<int32_t>(row.size()), 1, row, true);
        return Bytes(file.begin() + kTGAHeaderBytes, file.end());
    }
};

// Distinct colours named by letters; a colour differs from the next letter's
// in every channel, and a lower-case letter is its upper case's colour with
// alpha 0.
CColor Named(char letter)
{
    const bool clear = letter >= 'a' && letter <= 'z';
    const uint8_t n = static_cast<uint8_t>(clear ? letter - 'a' + 'A' : letter);
    return CColor(n, static_cast<uint8_t>(n * 3), static_cast<uint8_t>(n * 7), clear ? 0 : static_cast<uint8_t>(255 - n));
}

// Colour k of a row of pairwise different colours, different from every
// letter's.
CColor Distinct(size_t k)
{
    return CColor(static_cast<uint32_t>(0x01000000u + k));
}

std::vector<CColor> DistinctRow(size_t count)
{
    std::vector<CColor> row;
    for (size_t k = 0; k < count; ++k)
        row.push_back(Distinct(k));
    return row;
}

// The colours a token names: a letter, a letter and a count ("X130": 130
// pixels of X), or a range of distinct colours ("#0-126").
void AddColours(const std::string& token, std::vector<CColor>& out)
{
    if (token[0] == '#') {
        const size_t dash = token.find('-');
        const size_t first = std::stoul(token.substr(1, dash - 1)), last = std::stoul(token.substr(dash + 1));
        for (size_t k = first; k <= last; ++k)
            out.push_back(Distinct(k));
        return;
    }
    const size_t count = token.size() > 1 ? std::stoul(token.substr(1)) : 1;
    out.insert(out.end(), count, Named(token[0]));
}

std::vector<CColor> Row(const std::string& tokens)
{
    std::istringstream in(tokens);
    std::vector<CColor> row;
    std::string token;
    while (in >> token)
        AddColours(token, row);
    return row;
}

// Expected bytes from tokens: two hex digits are a packet header, a letter
// or a range of distinct colours (as in Row) those colours' four bytes each.
Bytes ExpectedPackets(const std::string& tokens)
{
    std::istringstream in(tokens);
    Bytes bytes;
    std::string token;
    while (in >> token) {
        if (token.size() == 2 && token[0] != '#') {
            bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
            continue;
        }
        std::vector<CColor> colours;
        AddColours(token, colours);
        for (const CColor& c : colours)
            bytes.insert(bytes.end(), {c.b, c.g, c.r, c.a});
    }
    return bytes;
}

TEST_F(EncodeTest, HeaderIsFixedButForTypeAndSize)
{
    const std::vector<CColor> pixels(6);
    const Bytes rle = Encode(3, 2, pixels, true);
    EXPECT_EQ(Bytes(rle.begin(), rle.begin() + 18),
              (Bytes{0, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 0x20, 0x08}));
    const Bytes raw = Encode(3, 2, pixels, false);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 18),
              (Bytes{0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 0x20, 0x08}));
    EXPECT_EQ(raw.size(), 18u + 6 * 4);
}

TEST_F(EncodeTest, RawRowsAreWrittenBottomRowFirst)
{
    const CColor top(1, 2, 3, 4), bottom(5, 6, 7, 8);
    const Bytes file = Encode(1, 2, {top, bottom}, false);
    EXPECT_EQ(Bytes(file.begin() + 18, file.end()), (Bytes{7, 6, 5, 8, 3, 2, 1, 4}));
}

TEST_F(EncodeTest, RowsBecomeTheirPackets)
{
    struct Case {
        const char* row;
        const char* packets;
    };
    const Case cases[] = {
        {"A", "00 A"},
        {"A A", "01 A A"},
        {"A3", "82 A"},
        {"A B3", "00 A 82 B"},
        {"A B C4 D", "01 A B 83 C 00 D"},
        {"A2 B A2", "04 A A B A A"},
        {"A3 B3 C2", "82 A 82 B 01 C C"},
        {"A B3 C", "00 A 82 B 00 C"},
        // Pixels that differ in alpha alone are different.
        {"A a A", "02 A a A"},
        // Packets end at 128 pixels.
        {"X130", "FF X 01 X X"},
        {"X259", "FF X FF X 82 X"},
        {"#0-299", "7F #0-127 7F #128-255 2B #256-299"},
        // A pair that would start a run closes a raw packet of 128 first.
        {"#0-126 P2 Q R", "7F #0-126 P 02 P Q R"},
        {"#0-126 P2", "7F #0-126 P 00 P"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(EncodeRow(Row(c.row)), ExpectedPackets(c.packets));
    }
}

TEST_F(EncodeTest, PacketsNeverSpanRows)
{
    // Two rows of three equal pixels: a run per row, bottom row first.
    const CColor a = Named('A'), b = Named('B');
    const Bytes file = Encode(3, 2, {a, a, a, b, b, b}, true);
    EXPECT_EQ(Bytes(file.begin() + 18, file.end()), ExpectedPackets("82 B 82 A"));
}

TEST_F(EncodeTest, SavedArraysLoadBackUnchanged)
{
    std::mt19937 random(7);
    struct Size {
        int32_t width;
        int32_t height;
    };
    for (const Size size : {Size{1, 1}, Size{0, 5}, Size{5, 0}, Size{128, 3}, Size{300, 7}, Size{129, 129}}) {
        // Few colours, so that runs of every length occur.
        std::vector<CColor> pixels(static_cast<size_t>(size.width) * size.height);
        std::uniform_int_distribution<int> pick(0, 3);
        for (CColor& c : pixels)
            c = CColor(static_cast<uint32_t>(pick(random) == 0 ? random() : 0x80FF0000u + pick(random)));
        for (bool rle : {false, true}) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << (rle ? " rle" : " raw"));
            WriteBytes(dir.Path("image.tga"), Encode(size.width, size.height, pixels, rle));
            const Picture back = Decode(ReadBytes(dir.Path("image.tga")));
            EXPECT_EQ(back.width, size.width);
            EXPECT_EQ(back.height, size.height);
            EXPECT_EQ(back.pixels, pixels);
        }
    }
}

TEST_F(EncodeTest, SizesTheFileCannotHoldAreRefusedBeforeAnythingIsWritten)
{
    const std::vector<CColor> pixels(65536);
    struct Size {
        int32_t width;
        int32_t height;
    };
    for (const Size size : {Size{65536, 1}, Size{1, 65536}, Size{-1, 1}, Size{1, -1}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        const std::string path = dir.Path("kept.tga");
        WriteBytes(path, {1, 2, 3});
        const RunResult result = RunCatching([&] { gTGA.Save(path.c_str(), size.width, size.height, pixels.data(), true); });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "TGA " + path + " : Wrong size\n");
        EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 3}));
    }
}

// Rows of 65535 pixels, the widest a file holds, in the patterns whose
// packets take the most bytes: every pixel different (a header for every
// 128), and raw packets of 1 to 8 pixels copied short just before a closing
// run. The row's packets gather in a fixed buffer, which the sanitizers
// watch.
TEST_F(EncodeTest, WidestRowsRoundTripInThePatternsThatFillThePacketsMost)
{
    constexpr int32_t kWidest = 65535;
    for (int32_t shortRaw = 0; shortRaw <= 8; ++shortRaw) {
        SCOPED_TRACE(testing::Message() << "raw packet of " << shortRaw << " before the closing run");
        std::vector<CColor> pixels = DistinctRow(size_t(kWidest) * 2);
        if (shortRaw > 0) {
            // Distinct pixels cut in 128s from the row's start, so that the
            // last raw packet holds shortRaw pixels, then a run of the rest.
            const int32_t runStart = (kWidest - 3 - shortRaw) / 128 * 128 + shortRaw;
            for (int32_t y = 0; y < 2; ++y)
                std::fill(pixels.begin() + y * kWidest + runStart, pixels.begin() + (y + 1) * kWidest, Named('R'));
        }
        WriteBytes(dir.Path("image.tga"), Encode(kWidest, 2, pixels, true));
        const Picture back = Decode(ReadBytes(dir.Path("image.tga")));
        EXPECT_EQ(back.width, kWidest);
        EXPECT_TRUE(back.pixels == pixels);
    }
}

TEST_F(EncodeTest, FileThatCannotBeCreatedIsReported)
{
    const std::string path = dir.Path("missing folder/out.tga");
    // A large picture's first rows are packed on the workers while the file
    // is being opened; the failure waits for them.
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{1500, 800}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const std::vector<CColor> pixels(static_cast<size_t>(width) * height, CColor(1, 2, 3));
        for (const bool rle : {true, false}) {
            const RunResult result = RunCatching([&] { gTGA.Save(path.c_str(), width, height, pixels.data(), rle); });
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, path + " : Error while opening file\n");
        }
    }
}

}  // namespace

namespace {

// The packet rules step by step, one pixel at a time, as the reference for
// the encoder's faster scanning.
Bytes ReferencePackets(const std::vector<CColor>& row)
{
    Bytes out;
    auto raw = [&](size_t first, size_t count) {
        out.push_back(static_cast<uint8_t>(count - 1));
        const Bytes bytes = ColorBytes(row.data() + first, count);
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    auto run = [&](size_t first, size_t count) {
        out.push_back(static_cast<uint8_t>(0x80 | (count - 1)));
        const Bytes bytes = ColorBytes(row.data() + first, 1);
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    const size_t width = row.size();
    size_t literalStart = 0, seqStart = 0;
    bool inRun = false;
    for (size_t i = 1; i <= width; ++i) {
        if (i == width) {
            if (inRun) {
                run(seqStart, width - seqStart);
            } else {
                if (width - literalStart > 128) {
                    raw(literalStart, 128);
                    literalStart += 128;
                }
                raw(literalStart, width - literalStart);
            }
        } else if (!inRun) {
            if (row[i] != row[seqStart])
                seqStart = i;
            if (i - seqStart == 2) {
                if (seqStart > literalStart)
                    raw(literalStart, seqStart - literalStart);
                literalStart = seqStart;
                inRun = true;
            } else if (seqStart - literalStart >= 128) {
                raw(literalStart, 128);
                literalStart += 128;
            }
        } else if (!(row[i] == row[seqStart] && i - seqStart < 128)) {
            run(seqStart, i - seqStart);
            literalStart = seqStart = i;
            inRun = false;
        }
    }
    return out;
}

TEST_F(EncodeTest, RandomRowsFollowThePacketRulesExactly)
{
    std::mt19937 random(42);
    for (int trial = 0; trial < 400; ++trial) {
        // Rows of few colours, mixed with distinct ones at a rate from a
        // quarter of the pixels to all of them.
        std::uniform_int_distribution<int> length(1, 700), colours(1, 5);
        const double rates[] = {0.25, 0.9, 0.99, 1.0};
        std::bernoulli_distribution distinct(rates[trial % 4]);
        std::vector<CColor> row(static_cast<size_t>(length(random)));
        const int palette = colours(random);
        uint32_t unique = 0x10000000u;
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = distinct(random) ? CColor(unique++) : CColor(static_cast<uint32_t>(random() % palette));
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << row.size() << " pixels");
        ASSERT_EQ(EncodeRow(row), ReferencePackets(row));
    }
}

TEST_F(EncodeTest, RowsEndingInAPairOfTheNextRowsColourKeepItRaw)
{
    // The bottom row ends in two pixels of the colour that fills the row
    // above it, which follows it in memory: three equal pixels in memory, but
    // only two in the row. Widths put the row's end at every place in a
    // block of compared pixels.
    const CColor c = Named('C');
    for (int32_t width = 3; width <= 140; ++width) {
        std::vector<CColor> bottom = DistinctRow(static_cast<size_t>(width) - 2);
        bottom.insert(bottom.end(), {c, c});
        const std::vector<CColor> top(static_cast<size_t>(width), c);
        std::vector<CColor> pixels = bottom;
        pixels.insert(pixels.end(), top.begin(), top.end());
        Bytes expected = ReferencePackets(top);
        const Bytes last = ReferencePackets(bottom);
        expected.insert(expected.end(), last.begin(), last.end());
        const Bytes file = Encode(width, 2, pixels, true);
        ASSERT_EQ(Bytes(file.begin() + kTGAHeaderBytes, file.end()), expected) << width << " pixels a row";
    }
}

}  // namespace

namespace {

// Pictures large enough to be encoded on every thread the machine offers, in
// bands of rows, several to a slot, and in more rounds than are encoded while
// the file opens; the widest rows take a slot's half each. The file must
// hold exactly each row's packets, bottom row first, whatever band a row fell
// into.
// A multi-MiB picture of noise, whose run-length stream is long raw packets
// nearly as large as the raw pixels, fills every band slot of every round
// on the threads the test runs on, and comes back unchanged.
TEST_F(EncodeTest, NoiseRoundTripsThroughEveryBandSlot)
{
    const int32_t side = 2048;
    std::mt19937 random(11);
    std::vector<CColor> pixels(static_cast<size_t>(side) * side);
    for (CColor& c : pixels)
        c = CColor(static_cast<uint32_t>(random()));
    WriteBytes(dir.Path("noise.tga"), Encode(side, side, pixels, true));
    const Picture back = Decode(ReadBytes(dir.Path("noise.tga")));
    EXPECT_EQ(back.width, side);
    EXPECT_EQ(back.height, side);
    EXPECT_TRUE(back.pixels == pixels);
}

TEST_F(EncodeTest, LargePicturesAreTheirRowsPacketsInOrder)
{
    for (const auto& [width, height] : {std::pair{1500, 2400}, std::pair{65535, 40}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        std::mt19937 random(7);
        std::vector<CColor> pixels(static_cast<size_t>(width) * height);
        for (int32_t y = 0; y < height; ++y) {
            // Runs of a row's own colours, of lengths 1 to 2 ^ (y % 9).
            std::uniform_int_distribution<int> length(1, 1 << (y % 9));
            for (int32_t x = 0; x < width;) {
                const CColor colour(static_cast<uint32_t>(random()));
                for (int n = length(random); n > 0 && x < width; --n)
                    pixels[static_cast<size_t>(y) * width + x++] = colour;
            }
        }
        Bytes expected;
        for (int32_t y = height - 1; y >= 0; --y) {
            const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(y) * width;
            const Bytes packets = ReferencePackets(std::vector<CColor>(row, row + width));
            expected.insert(expected.end(), packets.begin(), packets.end());
        }
        const Bytes file = Encode(width, height, pixels, true);
        ASSERT_EQ(file.size(), kTGAHeaderBytes + expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + kTGAHeaderBytes));
    }
}

}  // namespace
