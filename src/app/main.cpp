#include "core/Color.h"
#include "tga/TGA.h"

#include <cstdint>

// Converts "image2.tga" into a run-length encoded 32-bit "test.tga" and reads
// that back. Every failure ends the process inside the layer that found it.
int main(int /*argc*/, char** /*argv*/)
{
    int32_t width = 0;
    int32_t height = 0;

    CColor* input = gTGA.Load("image2.tga", width, height);
    gTGA.Save("test.tga", width, height, input, true);
    delete[] input;

    CColor* output = gTGA.Load("test.tga", width, height);
    delete[] output;
    return 0;
}
