// Damaged and hostile files, made by cutting, changing and stretching small
// valid files of several variants: whatever the input, the program ends in a
// few seconds and bounded memory with status 1 and exactly the line the
// decoding rules applied byte by byte give (support/ReferenceDecoder); it
// leaves no test.tga behind a refused input, and behind an accepted one a
// test.tga of the same picture. (Every run is pointed at a video driver that
// does not exist, so an accepted input ends at the first SDL call.)

#include "TgaFiles.h"
#include "app/ConversionRun.h"
#include "support/ReferenceDecoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

constexpr int kShards = 16;

struct Mutant {
    std::string what;
    Bytes bytes;
};

std::vector<Mutant> Mutants()
{
    std::vector<Mutant> mutants;
    const std::vector<TgaSeed> seeds = HandMadeSeeds();
    for (size_t k = 0; k < seeds.size(); ++k) {
        const Bytes file = seeds[k].File();
        const std::string name = "seed " + std::to_string(k);
        mutants.push_back({name, file});
        // Cut at every byte of the header, image ID and colour map, and at a
        // spread of places in the pixel data.
        for (size_t cut = 0; cut < seeds[k].HeadBytes(); ++cut)
            mutants.push_back({name + " cut at " + std::to_string(cut), Bytes(file.begin(), file.begin() + long(cut))});
        for (size_t step = 1; step <= 12; ++step) {
            const size_t cut = seeds[k].HeadBytes() + seeds[k].pixels.size() * step / 13;
            mutants.push_back({name + " cut at " + std::to_string(cut), Bytes(file.begin(), file.begin() + long(cut))});
        }
        // Header fields at their extremes.
        auto with = [&](const std::string& what, auto change) {
            TgaSeed s = seeds[k];
            change(s.fields);
            mutants.push_back({name + " " + what, s.File()});
        };
        for (uint16_t w : {0, 1, 65535})
            for (uint16_t h : {0, 1, 65535})
                with("size " + std::to_string(w) + "x" + std::to_string(h), [&](TgaHeaderFields& f) { f.width = w; f.height = h; });
        for (uint8_t depth : {0, 1, 8, 15, 16, 24, 32, 33, 255})
            with("depth " + std::to_string(depth), [&](TgaHeaderFields& f) { f.pixelDepth = depth; });
        for (uint8_t descriptor : {0x00, 0x0F, 0x30, 0x3F, 0xC0, 0xFF})
            with("descriptor " + std::to_string(descriptor), [&](TgaHeaderFields& f) { f.descriptor = descriptor; });
        for (uint8_t idLength : {0, 1, 255})
            with("id length " + std::to_string(idLength), [&](TgaHeaderFields& f) { f.idLength = idLength; });
        for (uint8_t mapType : {0, 1, 255})
            for (uint16_t first : {0, 1, 65535})
                for (uint16_t length : {0, 1, 65535})
                    for (uint8_t entry : {0, 15, 24, 32, 255})
                        with("map " + std::to_string(mapType) + "/" + std::to_string(first) + "/" + std::to_string(length) +
                                 "/" + std::to_string(entry),
                             [&](TgaHeaderFields& f) {
                                 f.colorMapType = mapType;
                                 f.colorMapFirst = first;
                                 f.colorMapLength = length;
                                 f.colorMapEntrySize = entry;
                             });
    }
    for (int type = 0; type < 256; ++type) {
        TgaSeed s = seeds[type % seeds.size()];
        s.fields.imageType = static_cast<uint8_t>(type);
        mutants.push_back({"image type " + std::to_string(type), s.File()});
    }
    // Seeded random changes of one to four bytes, and a few inserted or
    // removed bytes.
    std::mt19937 random(20261222);
    for (int i = 0; i < 3000; ++i) {
        Bytes file = seeds[size_t(i) % seeds.size()].File();
        std::uniform_int_distribution<size_t> where(0, file.size() - 1);
        std::uniform_int_distribution<int> byte(0, 255), changes(1, 4);
        for (int c = changes(random); c > 0; --c)
            file[where(random)] = static_cast<uint8_t>(byte(random));
        if (i % 10 == 0)
            file.insert(file.begin() + long(where(random)), static_cast<uint8_t>(byte(random)));
        if (i % 10 == 5)
            file.erase(file.begin() + long(where(random)));
        mutants.push_back({"random change " + std::to_string(i), file});
    }
    return mutants;
}

// The one line the rules give for a refused image2.tga; none for an
// accepted one.
std::string ExpectedLine(const ReferenceDecode& expected)
{
    switch (expected.outcome) {
    case ReferenceDecode::Outcome::Decoded:
        return "";
    case ReferenceDecode::Outcome::WrongFormat:
        return "TGA image2.tga : Wrong format\n";
    case ReferenceDecode::Outcome::ReadError:
        break;
    }
    return "image2.tga : Error while reading file\n";
}

// Runs the program on the image2.tga in dir, whose bytes are file, and checks
// how it ended against the rules.
testing::AssertionResult EndsAsTheRulesSay(const TempDir& dir, const Bytes& file)
{
    std::filesystem::remove(dir.Path("test.tga"));
    const ReferenceDecode expected = DecodeByTheRules(file.data(), file.size());
    const bool accepted = expected.outcome == ReferenceDecode::Outcome::Decoded;
    const RunResult result = RunConversion(dir, 10);
    if (result.status != 1)
        return testing::AssertionFailure() << "status " << result.status << ", printed " << result.out;
    if (accepted ? !IsConvertedLine(result.out) : result.out != ExpectedLine(expected))
        return testing::AssertionFailure() << "printed " << result.out << "where the rules give "
                                           << (accepted ? "a picture" : ExpectedLine(expected));
    if (FileExists(dir.Path("test.tga")) != accepted)
        return testing::AssertionFailure() << (accepted ? "no test.tga after " : "a test.tga after ") << result.out;
    if (accepted) {
        const Bytes written = ReadBytes(dir.Path("test.tga"));
        const ReferenceDecode back = DecodeByTheRules(written.data(), written.size());
        if (back.outcome != ReferenceDecode::Outcome::Decoded || back.width != expected.width ||
            back.height != expected.height || back.pixels != expected.pixels)
            return testing::AssertionFailure() << "test.tga holds another picture than the " << expected.width
                                               << " x " << expected.height << " the rules give";
    }
    // Under the sanitizers the program's own baseline is some 100 MiB.
    if (result.peakKiB >= 512 * 1024)
        return testing::AssertionFailure() << "peak memory " << result.peakKiB << " KiB";
    return testing::AssertionSuccess();
}

class MutationTest : public ::testing::TestWithParam<int> {};

TEST_P(MutationTest, EveryDamagedFileEndsAsTheRulesSay)
{
    const std::vector<Mutant> mutants = Mutants();
    TempDir dir;
    for (size_t i = size_t(GetParam()); i < mutants.size(); i += size_t(kShards)) {
        WriteBytes(dir.Path("image2.tga"), mutants[i].bytes);
        ASSERT_TRUE(EndsAsTheRulesSay(dir, mutants[i].bytes)) << mutants[i].what;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, MutationTest, ::testing::Range(0, kShards));

// Files the fuzzer once found to crash the loader.
TEST(FuzzRegressionTest, FoundInputsEndAsTheRulesSay)
{
    TempDir dir;
    for (const auto& entry : std::filesystem::directory_iterator(TGA_REGRESSION_DIR)) {
        if (entry.path().extension() == ".md")
            continue;
        SCOPED_TRACE(entry.path().string());
        std::filesystem::copy_file(entry.path(), dir.Path("image2.tga"),
                                   std::filesystem::copy_options::overwrite_existing);
        EXPECT_TRUE(EndsAsTheRulesSay(dir, ReadBytes(dir.Path("image2.tga"))));
    }
}

}  // namespace
