#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>
#if !defined(_WIN32)
#include <sys/types.h>
#endif

// What a run printed on standard output and how it ended: a child process,
// or a call in this process (Failure.h).
struct RunResult {
    // The exit status, or 128 + the signal number when a signal ended it.
    int status;
    std::string out;
    // Peak resident memory of a child process, in KiB.
    long peakKiB = 0;
    // What a child process printed on standard error.
    std::string err;
};

// Every child process starts with standard input an empty pipe and
// standard error a pipe of its own that the test reads to its end, and, on
// POSIX, with SIGINT, SIGTERM, SIGHUP and SIGALRM at their default actions
// and unblocked, whatever the test was started with (nohup, a background
// job): so that a child reaches no device and no file of the system's, and
// the signals a test sends or a timeout raises do what they would anywhere.

#if !defined(_WIN32)
// Runs body in a forked child process with standard output captured; a body
// that returns ends the child with status 0, one that ends in ExitFailure
// with status 1. Only for tests whose subject is the process itself (a
// memory limit set on it); a failure alone is seen in-process (Failure.h).
RunResult RunInChild(const std::function<void()>& body);
#endif

// Runs the program binary with arguments args (none by default; on Windows
// none may hold a double quote) in folder dir with extra environment
// settings (NAME, value). A run still going after timeoutSeconds is ended by
// SIGALRM. beforeExec, when given, runs in the child just before the
// program starts (to set a limit, say).
RunResult RunProgram(const std::string& binary, const std::string& dir,
                     const std::vector<std::pair<std::string, std::string>>& env = {},
                     unsigned timeoutSeconds = 60, const std::function<void()>& beforeExec = {},
                     const std::vector<std::string>& args = {});

#if !defined(_WIN32)
// Runs the program as RunProgram does, and once it has started (its exec
// done) calls whileRunning in this process with its process id. The program
// is reaped only after whileRunning returns, so a signal sent to that id
// reaches the program or its zombie and no other process.
RunResult RunProgramWhile(const std::string& binary, const std::string& dir,
                          const std::vector<std::pair<std::string, std::string>>& env, unsigned timeoutSeconds,
                          const std::function<void()>& beforeExec, const std::function<void(pid_t)>& whileRunning);
#endif
