#pragma once

#include "core/Color.h"

#include <cstddef>
#include <cstdint>

// SDL's handles, known here by name only: the SDL calls stay in the display
// layer.
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect;

// A window's width and height in pixels.
struct CSize {
    int32_t width;
    int32_t height;
};

// The largest size with the proportions of a width x height picture that fits
// a space of spaceWidth x spaceHeight pixels: the side that meets the space
// first fills it, the other is rounded to the nearest pixel but never past
// its space; no side is under 1 pixel. For a space of at least 1 x 1 pixel.
CSize FitInside(int32_t width, int32_t height, int32_t spaceWidth, int32_t spaceHeight);

// Narrows space to the work area a maximized probe window of probeWidth x
// probeHeight measured; a probe still of its first 1 x 1 pixel was never
// maximized and measured nothing.
void NarrowToWorkArea(SDL_Rect& space, int probeWidth, int probeHeight);

// The program's window onto the display: an SDL window with an accelerated
// renderer, one texture of the window's size, and a software framebuffer of
// the same size, of colours in the texture's own layout (blue, green, red,
// alpha bytes). Callers draw into the framebuffer and call Present to upload
// and show all of it. Every SDL failure ends the process in CSDL.
//
// A picture whose window, frame included, fits the screen gets a window of
// its own size, shown pixel for pixel; a larger one gets a smaller window
// (scaled), into which SetScaled averages it down, so the texture never
// exceeds the window and any picture memory holds can be shown.
//
// Lifecycle: Init, CreateBuffer, any number of Clear, SetPixel, SetRow,
// SetScaled, GetPixel and Present, then Close as the last call. The screen
// owns everything it creates until Close.
class CScreen {
public:
    CScreen() : pixels(nullptr) {}

    // Starts SDL video and opens the window with its renderer. A picture of
    // width x height whose window, frame included where SDL knows the frame,
    // fits the usable bounds of the first display gets a window of exactly
    // its size, placed by the window system. A larger one gets the largest
    // window of its proportions whose frame fits them, centred in them, its
    // other side rounded to the nearest pixel. width and height are then the
    // window's.
    void Init(const char* title, int32_t width, int32_t height);
    // Creates the texture and a framebuffer of width x height colours, every
    // byte 0 (transparent black).
    void CreateBuffer();
    // Fills the framebuffer with colour, or the renderer's target when there
    // is no framebuffer.
    void Clear(CColor colour);
    // The framebuffer element of (x, y): x + y * width.
    size_t Index(int32_t x, int32_t y) const
    {
        return static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width);
    }
    // Stores or reads one framebuffer colour; 0 <= x < width, 0 <= y < height,
    // after CreateBuffer. Neither tests its arguments.
    void SetPixel(int32_t x, int32_t y, CColor colour) { pixels[Index(x, y)] = colour; }
    CColor GetPixel(int32_t x, int32_t y) const { return pixels[Index(x, y)]; }
    // Stores width colours from colours as row y, 0 <= y < height, after
    // CreateBuffer: the pixels of that row, one copy.
    void SetRow(int32_t y, const CColor* colours);
    // Stores a picture of pictureWidth x pictureHeight, no side smaller than
    // the framebuffer's, averaged down into the whole framebuffer
    // (core/Downscale.h), after CreateBuffer.
    void SetScaled(const CColor* picture, int32_t pictureWidth, int32_t pictureHeight);
    // Uploads the whole framebuffer, when there is one, and shows it.
    //
    // NOTE: the whole picture goes up every frame although it never changes:
    // the window system may drop the window's contents whenever it is covered
    // or restored, and a renderer may drop its back buffer at each present.
    // Uploading and presenting every frame redraws it without tracking either.
    void Present();
    // Releases the framebuffer, texture, renderer and window; shuts SDL down.
    void Close();

    // Narrows space to the area a Wayland compositor leaves for windows,
    // which SDL does not tell.
    void MeasureWorkArea(SDL_Rect& space);
    // Fits the window of a picture of pictureWidth x pictureHeight, and its
    // frame where SDL knows it, into space, making it scaled when the frame
    // leaves it too little.
    void FitFrame(int32_t pictureWidth, int32_t pictureHeight, const SDL_Rect& space);

    // The window's size: the texture's and the framebuffer's.
    int32_t width = 0;
    int32_t height = 0;
    // Whether the window is smaller than the picture.
    bool scaled = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    CColor* pixels;
};

// The one screen of the process.
extern CScreen gScreen;
