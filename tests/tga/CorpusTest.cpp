#include "tga/TgaFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// One row of the corpus's expected.tsv.
struct Expectation {
    std::string file;
    std::string outcome;  // "ok" or the printed line with %s for the path
    int32_t width = 0;
    int32_t height = 0;
    std::string pixels;
};

std::vector<Expectation> ReadExpectations(const std::string& tsv)
{
    std::ifstream in(tsv);
    std::vector<Expectation> rows;
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Expectation e;
        std::string width, height;
        std::getline(fields, e.file, '\t');
        std::getline(fields, e.outcome, '\t');
        std::getline(fields, width, '\t');
        std::getline(fields, height, '\t');
        std::getline(fields, e.pixels, '\t');
        if (e.outcome == "ok") {
            e.width = std::stoi(width);
            e.height = std::stoi(height);
        }
        rows.push_back(e);
    }
    return rows;
}

TEST(CorpusTest, EverySampleDecodesAsExpected)
{
    const std::string corpus = TGA_CORPUS_DIR;
    if (!std::filesystem::exists(corpus + "/expected.tsv"))
        GTEST_SKIP() << "no sample corpus at " << corpus << "; the decoder is covered by the other tests";

    const std::vector<Expectation> rows = ReadExpectations(corpus + "/expected.tsv");
    ASSERT_FALSE(rows.empty());
    for (const Expectation& e : rows) {
        SCOPED_TRACE(e.file);
        const std::string path = corpus + "/" + e.file;
        if (e.outcome != "ok") {
            const ChildResult result = RunInChild([&] {
                int32_t width = 0;
                int32_t height = 0;
                gTGA.Load(path.c_str(), width, height);
            });
            std::string line = e.outcome;
            line.replace(line.find("%s"), 2, path);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, line + "\n");
            continue;
        }
        int32_t width = 0;
        int32_t height = 0;
        CColor* pixels = gTGA.Load(path.c_str(), width, height);
        EXPECT_EQ(width, e.width);
        EXPECT_EQ(height, e.height);
        const Bytes expected = ReadBytes(corpus + "/" + e.pixels);
        const Bytes actual = ColorBytes(pixels, static_cast<size_t>(width) * height);
        delete[] pixels;
        ASSERT_EQ(actual.size(), expected.size());
        EXPECT_TRUE(actual == expected) << "decoded colours differ from " << e.pixels;
    }
}

}  // namespace
