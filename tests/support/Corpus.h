#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One sample of the shared TGA corpus and what decoding it must give.
struct CorpusSample {
    std::string file;     // path of the TGA file
    std::string outcome;  // "ok", or the line printed for it with %s for the path
    int32_t width = 0;
    int32_t height = 0;
    std::string pixels;   // path of the expected colour bytes, when "ok"

    bool Accepted() const { return outcome == "ok"; }
    // The expected line for a refused sample loaded as path.
    std::string Line(const std::string& path) const;
};

// The folder of the corpus this build was configured with.
std::string CorpusDir();
// Every sample, with full paths; empty when the corpus is absent.
std::vector<CorpusSample> CorpusSamples();
