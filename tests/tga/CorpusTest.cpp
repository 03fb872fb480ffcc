/*
 * Decodes each sample of a corpus kept outside the test and compares the outcome with the picture
 * or the refusal recorded for it.
 */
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
            const RunResult result = LoadCatching(s.file);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, s.Line(s.file));
            continue;
        }
        const Picture picture = LoadPicture(s.file);
        EXPECT_EQ(picture.width, s.width);
        EXPECT_EQ(picture.height, s.height);
        // Compared inside EXPECT_TRUE, so that a mismatch names the file of expected pixels
        // instead of printing both byte arrays.
        EXPECT_TRUE(ColorBytes(picture.pixels.data(), picture.pixels.size()) == ReadBytes(s.pixels))
            << "decoded colours differ from " << s.pixels;
    }
}

}  // namespace
