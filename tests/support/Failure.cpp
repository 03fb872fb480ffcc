#include "support/Failure.h"

#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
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
// binary, so that on Windows a line ends in "\n" as everywhere else. It is
// made new, in a folder of the test's own, so that no file of another's is
// written or read.
RunResult RunCatching(const std::function<void()>& body)
{
    const TempDir folder;
    const std::string path = folder.Path("out");
    std::fflush(stdout);
#if defined(_WIN32)
    const int capture = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int capture = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (capture < 0)
        std::abort();
    const int saved = dup(1);
    dup2(capture, 1);
    const int status = FailureStatus(body);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(capture);
    std::ifstream in(path, std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return {status, out, 0, ""};
}
