#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

// What a child process printed on standard output and how it ended.
struct ChildResult {
    // The exit status, or 128 + the signal number when a signal ended it.
    int status;
    std::string out;
    // Peak resident memory of the child, in KiB.
    long peakKiB = 0;
};

// Runs body in a child process with standard output captured. A body that
// returns ends the child with status 0. Every failure of the program ends the
// process, so this is how a failure path is observed. On POSIX systems the
// child is forked; on Windows it is a copy of the test program that runs the
// current test again up to this call (see ChildWindows.cpp).
ChildResult RunInChild(const std::function<void()>& body);

#if defined(_WIN32)
// What a test and the copies of it that run its children share on Windows:
// the environment variable that gives a copy the number of its test's run,
// and the places of things made in the current test, counted afresh for
// each test, so that a copy that runs the test again meets them in the same
// order.
constexpr const char* kTestRunVariable = "TGA_TEST_RUN";

class CTestPlaces {
public:
    // "<suite>.<test>#<n>" for the n-th place asked for in the current test.
    std::string Next();

private:
    std::string test;
    int places = 0;
};
#endif

// Of a long table of child runs, a test takes every kChildSample-th: every
// one where children are forked; on Windows, where every child is a new
// process of the test program (a few times slower, under Wine), a
// representative share, by a prime step that crosses every pattern of the
// table.
#if defined(_WIN32)
constexpr int kChildSample = 7;
#else
constexpr int kChildSample = 1;
#endif

// Runs the program binary with arguments args (none by default; on Windows
// none may hold a double quote) in folder dir with extra environment
// settings (NAME, value), standard input closed, standard error discarded.
// A run still going after timeoutSeconds is ended by SIGALRM. beforeExec,
// when given, runs in the child just before the program starts (to set a
// limit, say).
ChildResult RunProgram(const std::string& binary, const std::string& dir,
                       const std::vector<std::pair<std::string, std::string>>& env = {},
                       unsigned timeoutSeconds = 60, const std::function<void()>& beforeExec = {},
                       const std::vector<std::string>& args = {});
