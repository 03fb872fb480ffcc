#pragma once

#include "core/Color.h"

#include <cstdint>

// Shows a width x height colour array in the "TGA Reader" window until the
// user closes it, then releases the screen and shuts SDL down. The array
// stays the caller's.
void ShowPicture(const CColor* pixels, int32_t width, int32_t height);
