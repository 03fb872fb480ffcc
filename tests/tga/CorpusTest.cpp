#include "support/Corpus.h"
#include "tga/TgaFixture.h"

namespace {

TEST(CorpusTest, EverySampleDecodesAsExpected)
{
    const std::vector<CorpusSample> samples = CorpusSamples();
    if (samples.empty())
        GTEST_SKIP() << "no sample corpus at " << CorpusDir() << "; the decoder is covered by the other tests";

    for (const CorpusSample& s : samples) {
        SCOPED_TRACE(s.file);
        if (!s.Accepted()) {
            const ChildResult result = RunInChild([&] {
                int32_t width = 0;
                int32_t height = 0;
                gTGA.Load(s.file.c_str(), width, height);
            });
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, s.Line(s.file));
            continue;
        }
        int32_t width = 0;
        int32_t height = 0;
        CColor* pixels = gTGA.Load(s.file.c_str(), width, height);
        EXPECT_EQ(width, s.width);
        EXPECT_EQ(height, s.height);
        const Bytes actual = ColorBytes(pixels, static_cast<size_t>(width) * height);
        delete[] pixels;
        EXPECT_TRUE(actual == ReadBytes(s.pixels)) << "decoded colours differ from " << s.pixels;
    }
}

}  // namespace
