#include "core/Workers.h"

#include <cstdlib>

// NOTE: a test program run with TGA_TEST_THREADS=N runs its batches on N
// threads whatever the machine's cores, so that a 2-core machine tries the
// many-thread paths too, and a 15-core one the one-thread paths. Set before
// main, when no batch has run.
namespace {

const bool gThreadsSet = [] {
    if (const char* count = std::getenv("TGA_TEST_THREADS"))
        SetTaskThreads(static_cast<unsigned>(std::atoi(count)));
    return true;
}();

}  // namespace
