/*
 * Carries the program's calls to SDL2 and turns a failed one into the end of the process, so
 * callers go on without testing results. A wrapper that sees a failure calls Error, which fetches
 * SDL's message and hands it to DisplayFailure; display code with a message of its own enters
 * there directly. The object holds no data: windows, renderers and textures stay with the caller,
 * who makes them after Init in that order and gives them up in reverse before Quit.
 */
#include "display/SDL.h"

#include "core/Exit.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

CSDL gSDL;

namespace {

// Video drivers that open no window anyone can see: SDL's offscreen driver,
// its dummy driver and the dummy driver's evdev variant.
bool ShowsNothing(const char* driver)
{
    for (const char* name : {"offscreen", "dummy", "evdev"})
        if (SDL_strcasecmp(driver, name) == 0)
            return true;
    return false;
}

// Whether the SDL_VIDEODRIVER hint, a comma-separated list of driver names
// as SDL reads it, names driver.
bool AskedFor(const char* driver)
{
    const char* list = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const size_t length = std::strlen(driver);
    // For "x11,dummy" and driver "dummy", the first item is 3 long against 5 and is passed over;
    // the second has no comma after it, so strlen gives 5 and the names match. A trailing comma
    // leaves an empty rest, which ends the loop. A null hint skips it.
    while (list != nullptr && *list != '\0') {
        const char* end = std::strchr(list, ',');
        const size_t itemLength = end != nullptr ? static_cast<size_t>(end - list) : std::strlen(list);
        // The lengths must agree first, as the comparison covers only length characters: "dummy"
        // would otherwise match an item that merely begins with it. Spaces around a comma are not
        // trimmed and count towards the length.
        if (itemLength == length && SDL_strncasecmp(list, driver, length) == 0)
            return true;
        list = end != nullptr ? end + 1 : nullptr;
    }
    return false;
}

}  // namespace

void DisplayFailure(const char* name, const char* message)
{
    std::printf("Error in %s : %s\n", name, message);
    // This must not return, as the function is declared noreturn: the wrappers below rely on that
    // when they hand back a pointer after their null test.
    ExitFailure();
}

void CSDL::Error(const char* name)
{
    DisplayFailure(name, SDL_GetError());
}

bool CSDL::SetHint(const char* name, const char* value)
{
    return SDL_SetHint(name, value) == SDL_TRUE;
}

void CSDL::Init(Uint32 flags)
{
    if (SDL_Init(flags) != 0)
        Error("CSDL::Init");
    // NOTE: without a display SDL quietly starts its offscreen driver, whose
    // window nobody can see or close, so the program would never end. Such a
    // driver is a failure unless the user asked for it by name, as the
    // headless tests do.
    const char* driver = (flags & SDL_INIT_VIDEO) != 0 ? SDL_GetCurrentVideoDriver() : nullptr;
    if (driver != nullptr && ShowsNothing(driver) && !AskedFor(driver)) {
        // Stores the text as SDL's current error, where Error picks it up, so that this failure is
        // reported like one of SDL's own.
        SDL_SetError("no display found (SDL fell back to the %s driver)", driver);
        Error("CSDL::Init");
    }
}

void CSDL::GetDisplayUsableBounds(int displayIndex, SDL_Rect* rect)
{
    if (SDL_GetDisplayUsableBounds(displayIndex, rect) != 0)
        Error("CSDL::GetDisplayUsableBounds");
}

SDL_Window* CSDL::CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags)
{
    SDL_Window* window = SDL_CreateWindow(title, x, y, w, h, flags);
    if (window == nullptr)
        Error("CSDL::CreateWindow");
    return window;
}

bool CSDL::GetWindowBordersSize(SDL_Window* window, int* top, int* left, int* bottom, int* right)
{
    return SDL_GetWindowBordersSize(window, top, left, bottom, right) == 0;
}

void CSDL::SetWindowSize(SDL_Window* window, int w, int h)
{
    SDL_SetWindowSize(window, w, h);
}

void CSDL::SetWindowPosition(SDL_Window* window, int x, int y)
{
    SDL_SetWindowPosition(window, x, y);
}

void CSDL::GetWindowSize(SDL_Window* window, int* w, int* h)
{
    SDL_GetWindowSize(window, w, h);
}

void CSDL::MaximizeWindow(SDL_Window* window)
{
    SDL_MaximizeWindow(window);
}

const char* CSDL::GetCurrentVideoDriver()
{
    return SDL_GetCurrentVideoDriver();
}

void CSDL::DestroyWindow(SDL_Window* window)
{
    SDL_DestroyWindow(window);
}

SDL_Renderer* CSDL::CreateRenderer(SDL_Window* window, int index, Uint32 flags)
{
    SDL_Renderer* renderer = SDL_CreateRenderer(window, index, flags);
    if (renderer == nullptr)
        Error("CSDL::CreateRenderer");
    return renderer;
}

void CSDL::DestroyRenderer(SDL_Renderer* renderer)
{
    // SDL frees a renderer's textures along with it, so a texture destroyed by hand must go first,
    // as CScreen::Close does.
    SDL_DestroyRenderer(renderer);
}

void CSDL::Quit()
{
    SDL_Quit();
}

void CSDL::Delay(Uint32 milliseconds)
{
    SDL_Delay(milliseconds);
}

Uint8 CSDL::EventState(Uint32 type, int state)
{
    return SDL_EventState(type, state);
}

void CSDL::PumpEvents()
{
    SDL_PumpEvents();
}

int CSDL::PollEvent(SDL_Event* event)
{
    return SDL_PollEvent(event);
}

void CSDL::SetRenderDrawColor(SDL_Renderer* renderer, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (SDL_SetRenderDrawColor(renderer, r, g, b, a) != 0)
        Error("CSDL::SetRenderDrawColor");
}

void CSDL::RenderClear(SDL_Renderer* renderer)
{
    if (SDL_RenderClear(renderer) != 0)
        Error("CSDL::RenderClear");
}

void CSDL::RenderPresent(SDL_Renderer* renderer)
{
    SDL_RenderPresent(renderer);
}

SDL_Texture* CSDL::CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h)
{
    SDL_Texture* texture = SDL_CreateTexture(renderer, format, access, w, h);
    if (texture == nullptr)
        Error("CSDL::CreateTexture");
    return texture;
}

void CSDL::UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch)
{
    // The pitch is in bytes, not pixels: a row of 100 four-byte pixels has a pitch of 400.
    if (SDL_UpdateTexture(texture, rect, pixels, pitch) != 0)
        Error("CSDL::UpdateTexture");
}

void CSDL::DestroyTexture(SDL_Texture* texture)
{
    SDL_DestroyTexture(texture);
}

void CSDL::RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* source,
                      const SDL_Rect* destination)
{
    if (SDL_RenderCopy(renderer, texture, source, destination) != 0)
        Error("CSDL::RenderCopy");
}
