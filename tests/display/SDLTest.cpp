#include "display/SDL.h"
#include "display/Screen.h"
#include "support/Failure.h"
#include "support/HeadlessSDL.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Runs body in this process and then puts back what it may have changed:
// the variables that choose SDL's drivers and display, and SDL itself, shut
// down whatever state the body left it in.
//
// NOTE: a failure leaves the windows and renderers made before it; SDL_Quit
// closes the windows, but a renderer left behind is never freed, so both are
// destroyed first.
RunResult RunWithSDL(const std::function<void()>& body)
{
    const CSavedEnvironment saved({"SDL_VIDEODRIVER", "SDL_RENDER_DRIVER", "DISPLAY", "WAYLAND_DISPLAY"});
    const RunResult result = RunCatching(body);
    for (Uint32 id = 1; id <= 16; ++id) {
        if (SDL_Window* window = SDL_GetWindowFromID(id)) {
            if (SDL_Renderer* renderer = SDL_GetRenderer(window))
                SDL_DestroyRenderer(renderer);
            SDL_DestroyWindow(window);
        }
    }
    SDL_Quit();
    return result;
}

// The failure line of each tested SDL call: "Error in <name> : <SDL's text>".
TEST(SDLTest, RefusedCallsPrintTheirNameAndSDLsText)
{
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* driver;
    };
    const Case cases[] = {
        {"CSDL::Init", [] { gSDL.Init(SDL_INIT_VIDEO); }, "tga-test-no-such-driver"},
        // SDL refuses windows of more than 16384 pixels a side.
        {"CSDL::CreateWindow",
         [] {
             gSDL.Init(SDL_INIT_VIDEO);
             gSDL.CreateWindow("t", 0, 0, 20000, 4, SDL_WINDOW_SHOWN);
         },
         "dummy"},
        {"CSDL::CreateRenderer",
         [] {
             gSDL.Init(SDL_INIT_VIDEO);
             UnsetEnvironment("SDL_RENDER_DRIVER");
             gSDL.CreateRenderer(gSDL.CreateWindow("t", 0, 0, 4, 4, SDL_WINDOW_SHOWN), -1, SDL_RENDERER_ACCELERATED);
         },
         "dummy"},
        {"CSDL::CreateTexture",
         [] {
             CScreen screen;
             screen.Init("t", 0, 3);
             screen.CreateBuffer();
         },
         "dummy"},
        {"CSDL::SetRenderDrawColor", [] { gSDL.SetRenderDrawColor(nullptr, 1, 2, 3, 4); }, "dummy"},
        {"CSDL::RenderClear", [] { gSDL.RenderClear(nullptr); }, "dummy"},
        {"CSDL::UpdateTexture", [] { gSDL.UpdateTexture(nullptr, nullptr, nullptr, 0); }, "dummy"},
        {"CSDL::RenderCopy", [] { gSDL.RenderCopy(nullptr, nullptr, nullptr, nullptr); }, "dummy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = RunWithSDL([&] {
            UseHeadlessSDL();
            SetEnvironment("SDL_VIDEODRIVER", c.driver);
            c.call();
        });
        EXPECT_EQ(result.status, 1);
        const std::string prefix = std::string("Error in ") + c.name + " : ";
        EXPECT_EQ(result.out.rfind(prefix, 0), 0u) << result.out;
        EXPECT_GT(result.out.size(), prefix.size() + 1) << "no SDL error text";
        EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << result.out;
    }
}

TEST(SDLTest, UntestedCallsNeverPrint)
{
    const RunResult result = RunWithSDL([] {
        UseHeadlessSDL();
        SDL_Event event;
        gSDL.DestroyTexture(nullptr);
        gSDL.DestroyRenderer(nullptr);
        gSDL.DestroyWindow(nullptr);
        gSDL.RenderPresent(nullptr);
        gSDL.PollEvent(&event);
        gSDL.Delay(0);
        gSDL.Quit();
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
}


TEST(SDLTest, ADriverThatShowsNothingIsAFailureUnlessAskedFor)
{
    struct Case {
        const char* videoDriver;  // null: not set
        const char* out;
        int status;
    };
#if defined(_WIN32)
    // Windows always has a display: SDL's own driver for it starts.
    const char* const noDisplay = "";
    const int noDisplayStatus = 0;
#else
    const char* const noDisplay = "Error in CSDL::Init : no display found (SDL fell back to the offscreen driver)\n";
    const int noDisplayStatus = 1;
#endif
    const Case cases[] = {
        {nullptr, noDisplay, noDisplayStatus},
        {"", noDisplay, noDisplayStatus},
        {"offscreen", "", 0},
        {"dummy", "", 0},
        {"x11,OFFSCREEN", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.videoDriver != nullptr ? c.videoDriver : "(unset)");
        const RunResult result = RunWithSDL([&] {
            // No display of any kind, so that SDL has to fall back.
            UnsetEnvironment("DISPLAY");
            UnsetEnvironment("WAYLAND_DISPLAY");
            if (c.videoDriver != nullptr)
                SetEnvironment("SDL_VIDEODRIVER", c.videoDriver);
            else
                UnsetEnvironment("SDL_VIDEODRIVER");
            gSDL.Init(SDL_INIT_VIDEO);
            gSDL.Quit();
        });
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
    }
}

}  // namespace
