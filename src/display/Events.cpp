#include "display/Events.h"

#include "display/SDL.h"

CEvents gEvents;

void CEvents::Poll()
{
    SDL_Event event;
    if (gSDL.PollEvent(&event) != 0 && event.type == SDL_QUIT)
        quit = true;
}

void CEvents::Delay(Uint32 milliseconds)
{
    gSDL.Delay(milliseconds);
}
