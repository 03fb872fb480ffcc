#include "platform/StopSignals.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

// What each signal did before the handlers, and whether a handler is ours.
struct sigaction gBefore[kStopSignalCount];
bool gWatched[kStopSignalCount];

// NOTE: lock-free atomics are the only shared state a handler may read.
std::atomic<const char*> gGuarded{nullptr};
std::atomic<bool> gChanging{false};
static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler reads them");

sigset_t StopSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kStopSignals)
        sigaddset(&set, signal);
    return set;
}

extern "C" void OnStopSignal(int signal)
{
    // NOTE: a handler on another thread than the one that makes and moves
    // the file waits until the name it guards is certain again.
    while (gChanging.load())
        ;
    if (const char* name = gGuarded.load())
        unlink(name);
    for (int k = 0; k < kStopSignalCount; ++k) {
        if (kStopSignals[k] == signal)
            sigaction(signal, &gBefore[k], nullptr);
    }
    // Taken once this handler returns, as it would have been without it.
    raise(signal);
}

}  // namespace

void WatchStopSignals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int k = 0; k < kStopSignalCount; ++k) {
        if (gWatched[k])
            continue;
        gWatched[k] = sigaction(kStopSignals[k], nullptr, &gBefore[k]) == 0 && gBefore[k].sa_handler != SIG_IGN &&
                      sigaction(kStopSignals[k], &action, nullptr) == 0;
    }
}

void UnwatchStopSignals()
{
    for (int k = 0; k < kStopSignalCount; ++k) {
        if (gWatched[k])
            sigaction(kStopSignals[k], &gBefore[k], nullptr);
        gWatched[k] = false;
    }
}

CStopSignalsHeld::CStopSignalsHeld()
{
    const sigset_t stops = StopSignalSet();
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    gChanging.store(true);
}

CStopSignalsHeld::~CStopSignalsHeld()
{
    gChanging.store(false);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void GuardFile(const char* name)
{
    gGuarded.store(name);
}
