#include "display/Events.h"

#include "display/SDL.h"

CEvents gEvents;

// NOTE: every pending event is taken, not one a frame: a close that waits
// behind a burst of mouse motion would otherwise keep the window up for
// 50 ms per event ahead of it.
void CEvents::Poll()
{
    SDL_Event event;
    while (gSDL.PollEvent(&event) != 0)
        if (event.type == SDL_QUIT)
            quit = true;
}

void CEvents::Delay(uint32_t milliseconds)
{
    gSDL.Delay(milliseconds);
}
