#pragma once

#include <cstdint>

// The event pump of the viewing loop: turns SDL's quit event into a flag that
// is never reset, and paces the loop.
class CEvents {
public:
    // Takes every pending event from SDL's queue; a quit event among them sets
    // the flag and every other event is dropped.
    void Poll();
    bool IsQuit() const { return quit; }
    void Delay(uint32_t milliseconds);

private:
    bool quit = false;
};

// The one event pump of the process.
extern CEvents gEvents;
