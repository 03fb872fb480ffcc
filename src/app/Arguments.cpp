#include "app/Arguments.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kProgram = "tga-reader";

constexpr const char* kHelp =
    "Usage: tga-reader [--help | --version]\n"
    "\n"
    "Run in a folder that holds image2.tga, tga-reader reads that TGA picture\n"
    "(colour-mapped, true-colour or greyscale; raw or run-length encoded; 8, 16,\n"
    "24 or 32 bits a pixel), writes it to test.tga in the same folder as a 32-bit\n"
    "run-length encoded TGA file stored bottom row first (replacing any test.tga\n"
    "there), reads test.tga back and shows it in a window titled \"TGA Reader\"\n"
    "until you close the window. A picture larger than the screen is shown\n"
    "scaled down to fit it.\n"
    "\n"
    "It ends with status 0 when the window is closed. Any failure prints one\n"
    "line on standard output and ends with status 1.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n";

}  // namespace

Request ReadArguments(int argc, char** argv, const char** offending)
{
    if (argc <= 1)
        return Request::Convert;
    // NOTE: an option answers only when it stands alone, so that no command
    // line that also holds something else (a file name the user hoped would
    // be read, say) is taken for a request to convert image2.tga.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0)
        return Request::Help;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return Request::Version;
    const bool firstIsOption = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0;
    *offending = firstIsOption ? argv[2] : argv[1];
    return Request::Refused;
}

void PrintHelp()
{
    std::fputs(kHelp, stdout);
}

void PrintVersion()
{
    std::printf("%s %s\n", kProgram, TGA_READER_VERSION);
}

void PrintRefusal(const char* argument)
{
    std::printf("%s : unexpected argument \"%s\" (see %s --help)\n", kProgram, argument, kProgram);
}
