#pragma once

#include <SDL.h>

#include <cstdint>

// The only code that calls SDL2. Each method wraps the SDL2 function of the
// same name without its SDL_ prefix and passes its arguments through in the
// same order. Where SDL2 can report failure the result is tested at once: on
// failure the line "Error in CSDL::<method> : <SDL_GetError()>" goes to
// standard output and the process ends with status 1, releasing nothing.
// GetWindowBordersSize is the one exception: its failure only means that the
// video driver cannot tell the size of the window's frame.
class CSDL {
public:
    // False when the environment has already set the hint.
    bool SetHint(const char* name, const char* value);
    void Init(Uint32 flags);
    void GetDisplayUsableBounds(int displayIndex, SDL_Rect* rect);
    SDL_Window* CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags);
    // True when the frame's sizes are known.
    bool GetWindowBordersSize(SDL_Window* window, int* top, int* left, int* bottom, int* right);
    void SetWindowSize(SDL_Window* window, int w, int h);
    void SetWindowPosition(SDL_Window* window, int x, int y);
    void GetWindowSize(SDL_Window* window, int* w, int* h);
    void MaximizeWindow(SDL_Window* window);
    const char* GetCurrentVideoDriver();
    void DestroyWindow(SDL_Window* window);
    SDL_Renderer* CreateRenderer(SDL_Window* window, int index, Uint32 flags);
    void DestroyRenderer(SDL_Renderer* renderer);
    void Quit();
    void Delay(Uint32 milliseconds);
    Uint8 EventState(Uint32 type, int state);
    void PumpEvents();
    int PollEvent(SDL_Event* event);
    void SetRenderDrawColor(SDL_Renderer* renderer, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void RenderClear(SDL_Renderer* renderer);
    void RenderPresent(SDL_Renderer* renderer);
    SDL_Texture* CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h);
    void UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch);
    void DestroyTexture(SDL_Texture* texture);
    void RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* source, const SDL_Rect* destination);

private:
    // Prints the failure line for the qualified method name and exits.
    [[noreturn]] void Error(const char* name);
};

// The one SDL layer of the process.
extern CSDL gSDL;

// The display layer's failure report: prints "Error in <name> : <message>"
// on standard output and ends the process with status 1, releasing nothing.
[[noreturn]] void DisplayFailure(const char* name, const char* message);
