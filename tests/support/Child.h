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

// Runs body in a forked child with standard output captured. A body that
// returns ends the child with status 0. Every failure of the program ends the
// process, so this is how a failure path is observed.
ChildResult RunInChild(const std::function<void()>& body);

// Runs the program binary in folder dir with extra environment settings
// (NAME, value), standard input closed, standard error discarded. A run
// still going after timeoutSeconds is ended by SIGALRM. beforeExec, when
// given, runs in the child just before the program starts (to set a limit,
// say).
ChildResult RunProgram(const std::string& binary, const std::string& dir,
                       const std::vector<std::pair<std::string, std::string>>& env = {},
                       unsigned timeoutSeconds = 60, const std::function<void()>& beforeExec = {});
