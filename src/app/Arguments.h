#pragma once

// What the command line asks for. The program takes no file names: it
// always works on "image2.tga" and "test.tga" in the current folder.
enum class Request {
    Convert,  // no argument: the conversion run and the window
    Help,     // "--help" alone
    Version,  // "--version" alone
    Refused,  // anything else
};

// Reads argv. For a refused command line, *offending is the first argument
// that is not understood where it stands.
Request ReadArguments(int argc, char** argv, const char** offending);

// What the program prints for --help and --version, and the one line of a
// refused command line; each ends with a newline.
void PrintHelp();
void PrintVersion();
void PrintRefusal(const char* argument);
