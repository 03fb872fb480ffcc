#include "app/Viewer.h"

#include "core/ColorArrays.h"
#include "core/Workers.h"
#include "display/Events.h"
#include "display/Screen.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr const char* kWindowTitle = "TGA Reader";
// About 20 frames a second; the picture never changes once shown.
constexpr uint32_t kFrameDelayMs = 50;

}  // namespace

void ShowPicture(const CColor* pixels, int32_t width, int32_t height)
{
    gScreen.Init(kWindowTitle, width, height);
    gScreen.CreateBuffer();
    gScreen.Clear(CColor(0, 0, 0, 255));
    // The rows in a band for each thread.
    const size_t bands = TasksFor(ColorCount(width, height) * sizeof(CColor));
    RunTasks(bands, [&](size_t band) {
        const size_t end = static_cast<size_t>(height) * (band + 1) / bands;
        for (size_t y = static_cast<size_t>(height) * band / bands; y < end; ++y)
            gScreen.SetRow(static_cast<int32_t>(y), pixels + y * static_cast<size_t>(width));
    });

    // A frame is shown before the first event is looked at, and the
    // iteration that takes the quit event still sleeps but shows no more.
    while (!gEvents.IsQuit()) {
        gScreen.Present();
        gEvents.Poll();
        gEvents.Delay(kFrameDelayMs);
    }
    gScreen.Close();
}
