#include "support/Failure.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

int FailureStatus(const std::function<void()>& body)
{
    try {
        body();
    } catch (const FailureExit&) {
        return 1;
    }
    return 0;
}

// NOTE: standard output is captured at its descriptor, so that what the code
// under test prints through the C library lands in the file; the file is
// binary, so that on Windows a line ends in "\n" as everywhere else.
RunResult RunCatching(const std::function<void()>& body)
{
    static std::mt19937_64 names{std::random_device{}()};
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tga-test-out-" + std::to_string(names()));
    std::fflush(stdout);
    FILE* capture = std::fopen(path.string().c_str(), "w+b");
    if (capture == nullptr)
        std::abort();
    const int saved = dup(1);
    dup2(fileno(capture), 1);
    const int status = FailureStatus(body);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(capture);
    std::ifstream in(path, std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::filesystem::remove(path);
    return {status, out};
}
