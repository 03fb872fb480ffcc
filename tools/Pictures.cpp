#include "Pictures.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace {

// A cheap, repeatable pseudo-random sequence.
uint32_t Mix(uint32_t value)
{
    value ^= value >> 16;
    value *= 0x7FEB352Du;
    value ^= value >> 15;
    value *= 0x846CA68Bu;
    value ^= value >> 16;
    return value;
}

CColor PhotoPixel(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const uint32_t noise = Mix(static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u);
    const int red = x * 255 / (width > 1 ? width - 1 : 1);
    const int green = y * 255 / (height > 1 ? height - 1 : 1);
    const int blue = (red + green) / 2;
    auto jitter = [&](int channel, int shift) {
        const int value = channel + static_cast<int>((noise >> shift) & 7) - 3;
        return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    };
    return CColor(jitter(red, 0), jitter(green, 3), jitter(blue, 6), 255);
}

CColor FlatPixel(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // A disc on two bands, with a marker in the top left corner so that a
    // flipped or mirrored picture is easy to tell.
    const int64_t dx = 2 * static_cast<int64_t>(x) - width;
    const int64_t dy = 2 * static_cast<int64_t>(y) - height;
    const int64_t radius = (width < height ? width : height) * 7 / 10;
    if (x < width / 8 && y < height / 8)
        return CColor(230, 30, 30);
    if (dx * dx + dy * dy < radius * radius)
        return CColor(250, 200, 40);
    return y < height / 2 ? CColor(40, 90, 200) : CColor(30, 140, 60);
}

CColor RingsPixel(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // The phase grows with the square of the radius, so the rings' period
    // at radius r is side / r: 2 pixels at half the side.
    const double dx = x - width / 2.0, dy = y - height / 2.0;
    const double side = width > height ? width : height;
    const double grey = 127.5 + 127.5 * std::cos(3.14159265358979 * (dx * dx + dy * dy) / side);
    const uint8_t level = static_cast<uint8_t>(grey + 0.5);
    return CColor(level, level, level);
}

}  // namespace

CColorArray DrawPicture(PictureKind kind, int32_t width, int32_t height)
{
    CColorArray picture(ColorCount(width, height));
    CColor* pixels = picture.Get();
    if (pixels == nullptr)
        std::abort();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] = kind == PictureKind::Photo ? PhotoPixel(x, y, width, height)
                                                         : kind == PictureKind::Flat  ? FlatPixel(x, y, width, height)
                                                                                      : RingsPixel(x, y, width, height);
    return picture;
}
