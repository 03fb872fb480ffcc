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
    if (gScreen.scaled) {
        gScreen.SetScaled(pixels, width, height);
    } else {
        RunInParts(static_cast<size_t>(height), ColorCount(width, height) * sizeof(CColor),
                   [&](size_t first, size_t end) {
                       for (size_t y = first; y < end; ++y)
                           gScreen.SetRow(static_cast<int32_t>(y), pixels + y * static_cast<size_t>(width));
                   });
    }

    // A frame is shown before the first event is looked at, and the
    // iteration that takes the quit event still sleeps but shows no more.
    while (!gEvents.IsQuit()) {
        gScreen.Present();
        gEvents.Poll();
        gEvents.Delay(kFrameDelayMs);
    }
    gScreen.Close();
}
