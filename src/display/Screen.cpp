#include "display/Screen.h"

#include "core/ColorArrays.h"
#include "core/Downscale.h"
#include "core/Workers.h"
#include "display/SDL.h"

#include <algorithm>
#include <cstring>

CScreen gScreen;

CSize FitInside(int32_t width, int32_t height, int32_t spaceWidth, int32_t spaceHeight)
{
    const int64_t w = width, h = height, sw = spaceWidth, sh = spaceHeight;
    // The side that meets the space first decides; the other follows it,
    // rounded to the nearest, so that the proportions hold within half a
    // pixel, but never past its space. Both products fit 64 bits.
    if (w * sh >= h * sw)
        return {spaceWidth, static_cast<int32_t>(std::clamp<int64_t>((h * sw + w / 2) / w, 1, sh))};
    return {static_cast<int32_t>(std::clamp<int64_t>((w * sh + h / 2) / h, 1, sw)), spaceHeight};
}

void NarrowToWorkArea(SDL_Rect& space, int probeWidth, int probeHeight)
{
    if (probeWidth == 1 && probeHeight == 1)
        return;
    space.w = std::min(space.w, probeWidth);
    space.h = std::min(space.h, probeHeight);
}

namespace {

constexpr Uint32 kIgnoredEvents[] = {SDL_KEYDOWN,         SDL_KEYUP,         SDL_TEXTEDITING,  SDL_TEXTINPUT,
                                     SDL_MOUSEMOTION,     SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL,
                                     SDL_FINGERDOWN,      SDL_FINGERUP,      SDL_FINGERMOTION};

// How long a maximized probe window is waited for, at most: its size is the
// work area's.
constexpr int kWorkAreaWaits = 50;
constexpr Uint32 kWorkAreaWaitMs = 10;

// The fitted window's client area, centred in the space.
SDL_Rect Centred(int32_t width, int32_t height, const SDL_Rect& space)
{
    const CSize size = FitInside(width, height, std::max(1, space.w), std::max(1, space.h));
    return {space.x + (space.w - size.width) / 2, space.y + (space.h - size.height) / 2, size.width, size.height};
}

}  // namespace

void CScreen::Init(const char* title, int32_t width, int32_t height)
{
    // NOTE: SDL would catch SIGINT and SIGTERM and turn them into a quit
    // event, which waits until the event pump has worked through every event
    // queued ahead of it; a flood of input can make that minutes. Left to
    // their default action, the signals end the process at once. By the
    // time SDL starts, test.tga is written and closed, and nothing is left
    // to release that the system does not release itself.
    gSDL.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    gSDL.Init(SDL_INIT_VIDEO);
    // The window takes no input: SDL drops key, text, pointer and touch
    // events as they arrive, so that no amount of input fills its queue
    // (65,535 events) and crowds out the quit event.
    for (Uint32 type : kIgnoredEvents)
        gSDL.EventState(type, SDL_IGNORE);
    // NOTE: a window given no position opens on the first display, so that
    // display's bounds decide, less what its task bars and docks take.
    SDL_Rect space;
    gSDL.GetDisplayUsableBounds(0, &space);
    const char* driver = gSDL.GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "wayland") == 0)
        MeasureWorkArea(space);
    scaled = width > space.w || height > space.h;
    const SDL_Rect area = scaled ? Centred(width, height, space)
                                 : SDL_Rect{SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height};
    window = gSDL.CreateWindow(title, area.x, area.y, area.w, area.h, SDL_WINDOW_SHOWN);
    renderer = gSDL.CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    this->width = area.w;
    this->height = area.h;
    FitFrame(width, height, space);
}

// NOTE: SDL sizes and places the client area alone. The frame the window
// system puts around it (a title bar, borders) is known only once the window
// is shown, and only on some systems: on X11 SDL learns it from an event,
// which the pump takes in. Where it is known, a picture fits only when its
// window, frame and all, fits the space; one that does not, the screen's
// size say, is fitted into the space less the frame like a larger one, so
// that the whole window stays on screen. This comes after the renderer,
// which may replace the window with one of its own kind.
void CScreen::FitFrame(int32_t pictureWidth, int32_t pictureHeight, const SDL_Rect& space)
{
    gSDL.PumpEvents();
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!gSDL.GetWindowBordersSize(window, &top, &left, &bottom, &right) || (top | left | bottom | right) == 0)
        return;
    const SDL_Rect inner = {space.x + left, space.y + top, space.w - left - right, space.h - top - bottom};
    if (!scaled && pictureWidth <= inner.w && pictureHeight <= inner.h)
        return;
    scaled = true;
    const SDL_Rect framed = Centred(pictureWidth, pictureHeight, inner);
    gSDL.SetWindowSize(window, framed.w, framed.h);
    gSDL.SetWindowPosition(window, framed.x, framed.y);
    this->width = framed.w;
    this->height = framed.h;
}

// NOTE: a Wayland client learns neither where its window is nor what the
// shell's panels take of the output, and SDL 2.26 gives the whole output as
// the usable bounds: a window of the output's height opens below a panel and
// runs off the screen. The size the compositor gives a maximized window is
// the area it leaves for windows, title bar excluded where it draws one, so
// a window of its own, resizable since a window of fixed size cannot be
// maximized, is opened maximized, measured and closed before the program's
// window is made; the compositor then places that window, which fits the
// area, inside it. A compositor that does not maximize the probe within half
// a second leaves the bounds as they were. It is measured for every picture:
// only the work area tells whether one fits.
void CScreen::MeasureWorkArea(SDL_Rect& space)
{
    SDL_Window* probe = gSDL.CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                          SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    gSDL.PumpEvents();
    gSDL.MaximizeWindow(probe);
    int w = 1, h = 1;
    for (int wait = 0; wait < kWorkAreaWaits && w == 1 && h == 1; ++wait) {
        gSDL.Delay(kWorkAreaWaitMs);
        gSDL.PumpEvents();
        gSDL.GetWindowSize(probe, &w, &h);
    }
    gSDL.DestroyWindow(probe);
    NarrowToWorkArea(space, w, h);
}

void CScreen::CreateBuffer()
{
    // The texture comes first: a size SDL refuses ends the program there,
    // before any memory is spent on it.
    //
    // NOTE: BGRA32 names the bytes of a pixel in memory order, blue first,
    // as a CColor holds them on every machine. On little-endian machines it
    // is the same format as ARGB8888 (0x16362004); ARGB8888 itself names a
    // 32-bit value, whose bytes lie the other way round on big-endian ones.
    texture = gSDL.CreateTexture(renderer, SDL_PIXELFORMAT_BGRA32, SDL_TEXTUREACCESS_STATIC, width, height);
    // SDL accepted both sizes as positive ints, so their product fits 64 bits.
    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // Every byte 0 (transparent black), as the allocation gives it: a
    // fresh picture-sized block comes from the system that way.
    CColor* buffer = count <= SIZE_MAX ? NewZeroedColorArray(static_cast<size_t>(count)) : nullptr;
    if (buffer == nullptr)
        DisplayFailure("CScreen::CreateBuffer", "Out of memory");
    pixels = buffer;
}

void CScreen::Clear(CColor colour)
{
    if (pixels != nullptr) {
        const size_t count = ColorCount(width, height);
        RunInParts(count, count * sizeof(CColor),
                   [&](size_t first, size_t end) { std::fill(pixels + first, pixels + end, colour); });
        return;
    }
    gSDL.SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
    gSDL.RenderClear(renderer);
}

void CScreen::SetRow(int32_t y, const CColor* colours)
{
    std::memcpy(static_cast<void*>(pixels + Index(0, y)), colours, static_cast<size_t>(width) * sizeof(CColor));
}

void CScreen::SetScaled(const CColor* picture, int32_t pictureWidth, int32_t pictureHeight)
{
    if (!Downscale(picture, pictureWidth, pictureHeight, pixels, width, height))
        DisplayFailure("CScreen::SetScaled", "Out of memory");
}

void CScreen::Present()
{
    if (pixels != nullptr) {
        gSDL.UpdateTexture(texture, nullptr, pixels, width * static_cast<int>(sizeof(CColor)));
        gSDL.RenderCopy(renderer, texture, nullptr, nullptr);
    }
    gSDL.RenderPresent(renderer);
}

void CScreen::Close()
{
    if (pixels != nullptr) {
        ReleaseColorArray(pixels, ColorCount(width, height));
        pixels = nullptr;
        gSDL.DestroyTexture(texture);
    }
    gSDL.DestroyRenderer(renderer);
    gSDL.DestroyWindow(window);
    gSDL.Quit();
}
