#include "app/Arguments.h"
#include "app/Viewer.h"
#include "core/ColorArrays.h"
#include "tga/Conversion.h"

#include <cstdint>

// Converts "image2.tga" into a run-length encoded 32-bit "test.tga", reads
// that back and shows it until the window is closed. Every failure ends the
// process inside the layer that found it. --help and --version answer and
// touch no file; any other argument is refused before anything is read.
int main(int argc, char** argv)
{
    const char* offending = nullptr;
    switch (ReadArguments(argc, argv, &offending)) {
    case Request::Help:
        PrintHelp();
        return 0;
    case Request::Version:
        PrintVersion();
        return 0;
    case Request::Refused:
        PrintRefusal(offending);
        return 1;
    case Request::Convert:
        break;
    }

    int32_t width = 0;
    int32_t height = 0;
    CColor* output = ConvertRun(width, height);
    ShowPicture(output, width, height);
    ReleaseColorArray(output, ColorCount(width, height));
    return 0;
}
