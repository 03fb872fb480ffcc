#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

// What a run printed on standard output and how it ended: a child process,
// or a call in this process (Failure.h).
struct RunResult {
    // The exit status, or 128 + the signal number when a signal ended it.
    int status;
    std::string out;
    // Peak resident memory of a child process, in KiB.
    long peakKiB = 0;
};

#if !defined(_WIN32)
// Runs body in a forked child process with standard output captured; a body
// that returns ends the child with status 0, one that ends in ExitFailure
// with status 1. Only for tests whose subject is the process itself (a
// memory limit set on it); a failure alone is seen in-process (Failure.h).
RunResult RunInChild(const std::function<void()>& body);
#endif

// Runs the program binary with arguments args (none by default; on Windows
// none may hold a double quote) in folder dir with extra environment
// settings (NAME, value), standard input closed, standard error discarded.
// A run still going after timeoutSeconds is ended by SIGALRM. beforeExec,
// when given, runs in the child just before the program starts (to set a
// limit, say).
RunResult RunProgram(const std::string& binary, const std::string& dir,
                     const std::vector<std::pair<std::string, std::string>>& env = {},
                     unsigned timeoutSeconds = 60, const std::function<void()>& beforeExec = {},
                     const std::vector<std::string>& args = {});
