#pragma once

#include "core/Color.h"

#include <cstdint>
#include <cstring>
#include "tga/Simd.h"

// The encoder's scans of a row for runs: where the next three equal pixels
// begin, and where a run of them ends. Colours are compared as whole 32-bit
// values, alpha included. No pixel at or beyond the given end is read.

#if TGA_SSE2

namespace RowScan {

inline __m128i Load(const CColor* first)
{
    __m128i lanes;
    std::memcpy(&lanes, first, sizeof lanes);
    return lanes;
}

inline int LaneMask(__m128i lanes)
{
    return _mm_movemask_ps(_mm_castsi128_ps(lanes));
}

// Bit k is set when three equal pixels begin at first + k, for k from 0 to
// 3; reads pixels first to first + 5.
inline int RunStarts4(const CColor* first)
{
    const __m128i middle = Load(first + 1);
    return LaneMask(_mm_and_si128(_mm_cmpeq_epi32(Load(first), middle), _mm_cmpeq_epi32(middle, Load(first + 2))));
}

}  // namespace RowScan

#endif

inline bool StartsRun(const CColor* p)
{
    return p[0] == p[1] && p[1] == p[2];
}

// The first position from from on where three equal pixels begin, or width
// when there is none.
inline int32_t FirstRunStart(const CColor* row, int32_t from, int32_t width)
{
    int32_t i = from;
#if TGA_SSE2
    using RowScan::RunStarts4;
    // Sixteen positions at a time, then four, each pixel compared with its
    // next two neighbours in vectors.
    for (; i + 18 <= width; i += 16) {
        const int starts = RunStarts4(row + i) | RunStarts4(row + i + 4) << 4 | RunStarts4(row + i + 8) << 8 |
                           RunStarts4(row + i + 12) << 12;
        if (starts != 0)
            return i + __builtin_ctz(static_cast<unsigned>(starts));
    }
    for (; i + 6 <= width; i += 4) {
        const int starts = RunStarts4(row + i);
        if (starts != 0)
            return i + __builtin_ctz(static_cast<unsigned>(starts));
    }
#endif
    for (; i + 2 < width; ++i)
        if (StartsRun(row + i))
            return i;
    return width;
}

// The end of the run of pixels equal to row[start], at most limit.
inline int32_t RunEnd(const CColor* row, int32_t start, int32_t limit)
{
    const uint32_t colour = row[start].Packed();
    int32_t end = start + 1;
#if TGA_SSE2
    const __m128i same = _mm_set1_epi32(static_cast<int>(colour));
    // Sixteen pixels at a time, then four.
    for (; end + 16 <= limit; end += 16) {
        using RowScan::Load;
        using RowScan::LaneMask;
        const int equal = LaneMask(_mm_cmpeq_epi32(Load(row + end), same)) |
                          LaneMask(_mm_cmpeq_epi32(Load(row + end + 4), same)) << 4 |
                          LaneMask(_mm_cmpeq_epi32(Load(row + end + 8), same)) << 8 |
                          LaneMask(_mm_cmpeq_epi32(Load(row + end + 12), same)) << 12;
        if (equal != 0xFFFF)
            return end + __builtin_ctz(static_cast<unsigned>(~equal));
    }
    for (; end + 4 <= limit; end += 4) {
        const int equal = RowScan::LaneMask(_mm_cmpeq_epi32(RowScan::Load(row + end), same));
        if (equal != 0xF)
            return end + __builtin_ctz(static_cast<unsigned>(~equal));
    }
#endif
    while (end < limit && row[end].Packed() == colour)
        ++end;
    return end;
}
