#include "display/Screen.h"

#include "display/SDL.h"

#include <cstring>

CScreen gScreen;

void CScreen::Init(const char* title, int32_t width, int32_t height)
{
    gSDL.Init(SDL_INIT_VIDEO);
    this->width = width;
    this->height = height;
    window = gSDL.CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                               SDL_WINDOW_SHOWN);
    renderer = gSDL.CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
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
    // Every byte is set to 0 (transparent black) at once, so the colours are
    // not first set to opaque black.
    CColor* buffer = count <= SIZE_MAX ? NewColorArray(static_cast<size_t>(count)) : nullptr;
    if (buffer == nullptr)
        DisplayFailure("CScreen::CreateBuffer", "Out of memory");
    std::memset(static_cast<void*>(buffer), 0, static_cast<size_t>(count) * sizeof(CColor));
    pixels = buffer;
}

void CScreen::Clear(CColor colour)
{
    if (pixels != nullptr) {
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        for (size_t i = 0; i < count; ++i)
            pixels[i] = colour;
        return;
    }
    gSDL.SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
    gSDL.RenderClear(renderer);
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
        delete[] pixels;
        pixels = nullptr;
        gSDL.DestroyTexture(texture);
    }
    gSDL.DestroyRenderer(renderer);
    gSDL.DestroyWindow(window);
    gSDL.Quit();
}
