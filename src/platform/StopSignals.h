#pragma once

#include <signal.h>

// SIGINT, SIGTERM and SIGHUP end the process as they would have, but first
// remove the file the guard names, if it names one: so that no temporary
// file outlives a run they interrupt.

// Installs the handlers; a signal the process ignores stays ignored.
void WatchStopSignals();
// Puts back what each signal did before WatchStopSignals.
void UnwatchStopSignals();

// While it lives, the three signals wait on this thread and a handler on any
// other thread waits for it to go: so that a file is made and named to the
// guard, or moved and forgotten, with no signal taken between the two.
class CStopSignalsHeld {
public:
    CStopSignalsHeld();
    ~CStopSignalsHeld();
    CStopSignalsHeld(const CStopSignalsHeld&) = delete;
    CStopSignalsHeld& operator=(const CStopSignalsHeld&) = delete;

private:
    // The thread's signal mask before.
    sigset_t before;
};

// The file the handlers remove, or null for none; name stays valid until it
// is replaced. Called only while the signals are held.
void GuardFile(const char* name);
