// libFuzzer target over the loader: every input is written to a file and
// loaded, and must be accepted or refused exactly as the decoding rules
// applied byte by byte say (support/ReferenceDecoder), with the same picture
// when accepted. A file the loader accepts is also saved run-length encoded
// and loaded back, which must give the same picture. Leaks are checked: a
// refused input must leave nothing behind.

#include "core/Exit.h"
#include "support/ReferenceDecoder.h"
#include "tga/TGA.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Thrown where the program would end the process after its one line.
struct Refused {};

std::string gInput;
std::string gOutput;

void WriteInput(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(gInput.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
}

}  // namespace

// NOTE: the shipped program leaves with exit(1) here; the fuzzer goes on with
// the next input instead.
void ExitFailure()
{
    throw Refused{};
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The refusal lines are the program's normal output, not findings.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    const std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    gInput = folder + "/tga-fuzz-" + std::to_string(getpid()) + "-in.tga";
    gOutput = folder + "/tga-fuzz-" + std::to_string(getpid()) + "-out.tga";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WriteInput(data, size);
    const ReferenceDecode expected = DecodeByTheRules(data, size);
    try {
        int32_t width = 0;
        int32_t height = 0;
        CColor* pixels = gTGA.Load(gInput.c_str(), width, height);
        if (expected.outcome != ReferenceDecode::Outcome::Decoded || width != expected.width ||
            height != expected.height || !std::equal(expected.pixels.begin(), expected.pixels.end(), pixels))
            std::abort();
        gTGA.Save(gOutput.c_str(), width, height, pixels, true);
        int32_t backWidth = 0;
        int32_t backHeight = 0;
        CColor* back = gTGA.Load(gOutput.c_str(), backWidth, backHeight);
        const size_t count = ColorCount(width, height);
        if (backWidth != width || backHeight != height || !std::equal(pixels, pixels + count, back))
            std::abort();
        ReleaseColorArray(back, count);
        ReleaseColorArray(pixels, count);
    } catch (const Refused&) {
        if (expected.outcome == ReferenceDecode::Outcome::Decoded)
            std::abort();
    }
    return 0;
}
