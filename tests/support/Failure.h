#pragma once

#include "support/Child.h"

#include <functional>

// What the test programs' ExitFailure throws where the program's ends the
// process (ExitThrows.cpp, linked into every test program), so that a test
// sees a failure in its own process.
struct FailureExit {};

// Runs body: 1 when it ended in ExitFailure, 0 when it returned.
int FailureStatus(const std::function<void()>& body);

// Runs body in this process with standard output captured, with its
// FailureStatus.
RunResult RunCatching(const std::function<void()>& body);
