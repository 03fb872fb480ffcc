/*
 * Turns the corpus table, expected.tsv, into samples, one for each tab-separated line after the
 * column names, with file names joined to the corpus folder.
 */
#include "support/Corpus.h"

#include "support/Lines.h"

#include <fstream>
#include <sstream>

std::string CorpusSample::Line(const std::string& path) const
{
    return LineFor(outcome, path);
}

std::string CorpusDir()
{
    return TGA_CORPUS_DIR;
}

std::vector<CorpusSample> CorpusSamples()
{
    const std::string dir = CorpusDir();
    std::ifstream in(dir + "/expected.tsv");
    std::vector<CorpusSample> samples;
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        CorpusSample s;
        std::string width, height;
        std::getline(fields, s.file, '\t');
        std::getline(fields, s.outcome, '\t');
        std::getline(fields, width, '\t');
        std::getline(fields, height, '\t');
        std::getline(fields, s.pixels, '\t');
        s.file = dir + "/" + s.file;
        // Only an accepted sample has its size converted, as std::stoi throws on text without a
        // number; a refused one stays at 0 x 0.
        if (s.Accepted()) {
            s.width = std::stoi(width);
            s.height = std::stoi(height);
            s.pixels = dir + "/" + s.pixels;
        }
        samples.push_back(s);
    }
    return samples;
}
