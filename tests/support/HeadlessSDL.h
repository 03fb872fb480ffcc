#pragma once

#include <cstdlib>

// SDL's dummy video driver with the software renderer: real SDL, no display.
inline void UseHeadlessSDL()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
}
