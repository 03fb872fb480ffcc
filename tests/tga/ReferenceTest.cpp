// The decoder against the rules applied byte by byte (support/ReferenceDecoder):
// random packet streams of every pixel rule and every row and column order,
// with packets of every length that cross rows or end exactly at their ends,
// over rows of 1 to 65535 pixels and streams long enough to straddle the
// decoder's read buffer at many offsets.

#include "Pictures.h"
#include "support/ReferenceDecoder.h"
#include "tga/TgaFixture.h"

#include <cstdlib>
#include <random>
#include <string>

namespace {

// Set TGA_REFERENCE_SEED to replay one failing trial alone.
constexpr uint32_t kFirstSeed = 20261222;
constexpr int kTrials = 400;

class StreamMaker {
public:
    // large: a picture of over a million pixels, which is decoded in bands
    // on every thread the machine offers.
    explicit StreamMaker(uint32_t seed, bool large = false) : random(seed), large(large) {}

    Bytes File()
    {
        TgaHeaderFields f;
        const int kind = Pick(1, 3);
        const int bpp = Pick(1, 4);
        f.imageType = static_cast<uint8_t>(kind | 8);
        f.pixelDepth = static_cast<uint8_t>(bpp * 8);
        f.descriptor = static_cast<uint8_t>(Pick(0, 3) << 4 | (bpp == 4 ? 8 : 0));
        SetSize(f);
        Bytes body(static_cast<size_t>(Pick(0, 1) * Pick(1, 255)), 'i');
        f.idLength = static_cast<uint8_t>(body.size());
        if (kind == 1) {
            // A map that every index of the stream selects from.
            f.colorMapType = 1;
            f.colorMapLength = static_cast<uint16_t>(Pick(1, bpp == 1 ? 256 : 700));
            f.colorMapFirst = static_cast<uint16_t>(Pick(0, bpp == 1 ? 256 - f.colorMapLength : 3000));
            const uint8_t sizes[] = {15, 16, 24, 32};
            f.colorMapEntrySize = sizes[Pick(0, 3)];
            for (int i = 0; i < f.colorMapLength * ((f.colorMapEntrySize + 7) / 8); ++i)
                body.push_back(Byte());
        }
        const Bytes packets = Packets(f, bpp);
        body.insert(body.end(), packets.begin(), packets.end());
        return TgaFile(f, body);
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    uint8_t Byte() { return static_cast<uint8_t>(Pick(0, 255)); }

    // Rows of every width, the widest there can be among them; pictures of
    // up to some 80,000 pixels.
    void SetSize(TgaHeaderFields& f)
    {
        if (large) {
            f.width = static_cast<uint16_t>(Pick(1100, 3000));
            f.height = static_cast<uint16_t>(1100000 / f.width + 1);
            return;
        }
        const std::pair<int, int> widths[] = {{1, 9}, {10, 140}, {141, 2000}, {141, 2000}, {2001, 65535}, {65534, 65535}};
        const auto [low, high] = widths[Pick(0, 5)];
        f.width = static_cast<uint16_t>(Pick(low, high));
        f.height = static_cast<uint16_t>(Pick(1, std::max(1, 80000 / f.width)));
    }

    // One pixel value: for a mapped image an index into its map.
    void PutValue(Bytes& out, const TgaHeaderFields& f, int bpp)
    {
        uint32_t v = static_cast<uint32_t>(Pick(0, 0x7FFFFFFF)) << 1 | static_cast<uint32_t>(Pick(0, 1));
        if (KindOf(f.imageType) == TGAImageKind::ColorMapped)
            v = f.colorMapFirst + static_cast<uint32_t>(Pick(0, f.colorMapLength - 1));
        // Few distinct values, so that neighbours are often equal.
        else if (Pick(0, 3) == 0)
            v &= 0x01010101u;
        for (int k = 0; k < bpp; ++k)
            out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }

    // Packets of 1 to 128 pixels, many under 9, runs and raw in random
    // turn; some end exactly at the end of a row, most run across.
    Bytes Packets(const TgaHeaderFields& f, int bpp)
    {
        Bytes out;
        const uint64_t total = uint64_t(f.width) * f.height;
        const int shortShare = Pick(1, 9);
        for (uint64_t done = 0; done < total;) {
            uint64_t count;
            const int pick = Pick(0, 9);
            if (pick < shortShare)
                count = static_cast<uint64_t>(Pick(1, 8));
            else if (pick < 9)
                count = static_cast<uint64_t>(Pick(9, 128));
            else
                count = 128;
            const uint64_t rowLeft = f.width - done % f.width;
            if (rowLeft <= 128 && Pick(0, 2) == 0)
                count = rowLeft;
            count = std::min(count, total - done);
            const bool run = Pick(0, 1) == 1;
            out.push_back(static_cast<uint8_t>((run ? 0x80 : 0) | (count - 1)));
            for (uint64_t k = 0; k < (run ? 1 : count); ++k)
                PutValue(out, f, bpp);
            done += count;
        }
        return out;
    }

    std::mt19937 random;
    bool large;
};

using ReferenceTest = TgaFixture;

TEST_F(ReferenceTest, RandomPacketStreamsDecodeAsTheRulesSay)
{
    const char* replay = std::getenv("TGA_REFERENCE_SEED");
    const uint32_t first = replay != nullptr ? static_cast<uint32_t>(std::strtoul(replay, nullptr, 10)) : kFirstSeed;
    const int trials = replay != nullptr ? 1 : kTrials;
    for (uint32_t seed = first; seed < first + static_cast<uint32_t>(trials); ++seed) {
        const Bytes file = StreamMaker(seed).File();
        const ReferenceDecode expected = DecodeByTheRules(file.data(), file.size());
        ASSERT_EQ(expected.outcome, ReferenceDecode::Outcome::Decoded) << "seed " << seed << " made a bad stream";
        const Picture got = Decode(file);
        ASSERT_EQ(got.width, expected.width) << "TGA_REFERENCE_SEED=" << seed;
        ASSERT_EQ(got.height, expected.height) << "TGA_REFERENCE_SEED=" << seed;
        const auto differ = std::mismatch(got.pixels.begin(), got.pixels.end(), expected.pixels.begin());
        ASSERT_TRUE(differ.first == got.pixels.end())
            << "TGA_REFERENCE_SEED=" << seed << ": " << got.width << " x " << got.height << ", type "
            << int(file[2]) << ", depth " << int(file[16]) << ", descriptor " << int(file[17])
            << ", first difference at pixel " << (differ.first - got.pixels.begin());
    }
}

// The reference's own refusals, on the files that show each rule, so that
// it can be trusted where the fuzz target compares it with the decoder.
TEST_F(ReferenceTest, TheReferenceRefusesAsTheDecoderDoes)
{
    using Outcome = ReferenceDecode::Outcome;
    TgaHeaderFields mapped = ImageFields(1, 8, 2, 1);
    mapped.colorMapType = 1;
    mapped.colorMapLength = 1;
    mapped.colorMapEntrySize = 24;
    const Bytes whole = HeaderBytes(ImageFields(2, 24, 1, 1));
    struct Case {
        const char* what;
        Bytes file;
        Outcome outcome;
    };
    const Case cases[] = {
        {"empty file", {}, Outcome::ReadError},
        {"colour map type 5", {0, 5}, Outcome::WrongFormat},
        {"cut inside the header", Bytes(whole.begin(), whole.begin() + 10), Outcome::ReadError},
        {"depth 15", HeaderBytes(ImageFields(2, 15, 1, 1)), Outcome::WrongFormat},
        {"raw pixels one byte short", TgaFile(ImageFields(2, 24, 2, 1), Bytes(5, 0)), Outcome::ReadError},
        {"run past the last pixel", TgaFile(ImageFields(10, 32, 3, 1), {0x83, 1, 2, 3, 4}), Outcome::WrongFormat},
        {"cut inside a raw packet", TgaFile(ImageFields(10, 24, 4, 1), {0x03, 1, 2, 3, 4, 5}), Outcome::ReadError},
        {"index outside the map", TgaFile(mapped, {1, 2, 3, 0, 1}), Outcome::WrongFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeByTheRules(c.file.data(), c.file.size()).outcome, c.outcome);
        const RunResult real = Refuse(c.file);
        EXPECT_EQ(real.status, 1);
        EXPECT_EQ(real.out, Line(c.outcome == Outcome::WrongFormat ? kWrongFormatLine : kReadErrorLine));
    }
}

}  // namespace

namespace {

// Raw pictures large enough to be read in bands and converted on every
// thread the machine offers: every raw variant, each in another row and
// column order, decodes as the rules say. A mapped picture with one index
// outside its map in the last band of all is refused, unless the file is
// also cut short, which is then what is reported.
TEST_F(ReferenceTest, LargeRawPicturesDecodeAsTheRulesSay)
{
    constexpr int32_t kWidth = 1500;
    constexpr int32_t kHeight = 800;
    const CColorArray drawn = DrawPicture(PictureKind::Photo, kWidth, kHeight);
    int order = 0;
    for (const TgaVariant& v : kTgaVariants) {
        if (v.imageType & 8)
            continue;
        Bytes file = VariantFile(v, drawn.Get(), kWidth, kHeight);
        file[17] = static_cast<uint8_t>((file[17] & 0x0F) | (order++ % 4) << 4);
        SCOPED_TRACE(testing::Message() << v.name << ", descriptor " << int(file[17]));
        const ReferenceDecode expected = DecodeByTheRules(file.data(), file.size());
        ASSERT_EQ(expected.outcome, ReferenceDecode::Outcome::Decoded);
        const Picture got = Decode(file);
        EXPECT_TRUE(got.pixels == expected.pixels);
    }

    // A map of 255 entries, whose pixels select entries 0 to 254 but the
    // last, which selects the entry past the map.
    TgaHeaderFields f = ImageFields(1, 8, kWidth, kHeight);
    f.colorMapType = 1;
    f.colorMapLength = 255;
    f.colorMapEntrySize = 24;
    Bytes body(255 * 3 + size_t(kWidth) * kHeight);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<uint8_t>(i * 7 % 255);
    body.back() = 255;
    Bytes bad = TgaFile(f, body);
    EXPECT_EQ(DecodeByTheRules(bad.data(), bad.size()).outcome, ReferenceDecode::Outcome::WrongFormat);
    EXPECT_EQ(Refuse(bad).out, Line(kWrongFormatLine));
    // The same, cut inside the last row: the read comes first.
    bad.resize(bad.size() - 10);
    bad[bad.size() - kWidth] = 255;
    EXPECT_EQ(Refuse(bad).out, Line(kReadErrorLine));
}

}  // namespace

namespace {

// Packet streams of pictures large enough to be decoded in bands on the
// worker threads, whose packets cross rows, bands and the reads that fill
// the bands: every pixel rule and row order decodes as the rules say, and
// cut or changed copies are refused as they say, with the same line.
TEST_F(ReferenceTest, LargePacketStreamsDecodeAndAreRefusedAsTheRulesSay)
{
    using Outcome = ReferenceDecode::Outcome;
    std::mt19937 random(99);
    // Seeds 1 to 26 give every depth, and 24-bit streams of every kind.
    for (uint32_t seed = 1; seed <= 26; ++seed) {
        const Bytes file = StreamMaker(seed, true).File();
        SCOPED_TRACE(testing::Message() << "large stream " << seed << ", type " << int(file[2]) << ", depth "
                                        << int(file[16]) << ", descriptor " << int(file[17]));
        const ReferenceDecode expected = DecodeByTheRules(file.data(), file.size());
        ASSERT_EQ(expected.outcome, Outcome::Decoded);
        EXPECT_TRUE(Decode(file).pixels == expected.pixels);
        // Cut anywhere in the stream, or with a packet header changed to run
        // past the last pixel near the end (after the stream is cut there
        // too, and with more bytes after it, as a footer would be).
        std::vector<Bytes> damaged;
        for (int k = 0; k < 2; ++k)
            damaged.emplace_back(file.begin(), file.begin() + std::uniform_int_distribution<long>(
                                                                  19, static_cast<long>(file.size()) - 1)(random));
        Bytes changed = file;
        for (size_t at = changed.size() - 300; at < changed.size(); ++at)
            changed[at] = 0xFF;
        damaged.push_back(changed);
        Bytes followed = changed;
        followed.resize(followed.size() + 1024, 0);
        damaged.push_back(followed);
        changed.resize(changed.size() - 100);
        damaged.push_back(changed);
        for (const Bytes& bad : damaged) {
            const Outcome outcome = DecodeByTheRules(bad.data(), bad.size()).outcome;
            ASSERT_NE(outcome, Outcome::Decoded);
            EXPECT_EQ(Refuse(bad).out, Line(outcome == Outcome::WrongFormat ? kWrongFormatLine : kReadErrorLine))
                << bad.size() << " bytes";
        }
    }
}

}  // namespace
