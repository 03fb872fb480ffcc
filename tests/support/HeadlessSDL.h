#pragma once

#include "support/Environment.h"

// SDL's dummy video driver with the software renderer: real SDL, no display.
inline void UseHeadlessSDL()
{
    SetEnvironment("SDL_VIDEODRIVER", "dummy");
    SetEnvironment("SDL_RENDER_DRIVER", "software");
}
