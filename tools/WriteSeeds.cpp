// Writes small valid TGA files of every variant into a folder: the fuzzer's
// seed corpus, and the inputs on which two builds' conversions are compared.
// tga-seeds FOLDER

#include "TgaFiles.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::printf("usage: tga-seeds FOLDER\n");
        return 1;
    }
    for (const NamedFile& file : SeedFiles())
        WriteBytes(std::string(argv[1]) + "/" + file.name + ".tga", file.bytes);
    return 0;
}
