#pragma once

#include "core/Color.h"
#include "tga/TGAHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include "core/Simd.h"

// The encoder's view of one row: where the next three equal pixels begin,
// and where a run of them ends. Colours are compared as whole 32-bit values,
// alpha included. No pixel past the row is read.
//
// NOTE: each pixel is compared with the next into a mask of one bit a pixel,
// 64 pixels to a word, and the searches are bit scans of a word at a time. A
// scan pixel by pixel, or vector by vector, ends in a branch whose outcome
// depends on the picture and is mispredicted at nearly every short packet.
// Long runs, as in flat pictures, are mostly checked against their colour
// instead, so that their pixels cost no mask.
class CRowScan {
public:
    // For the width pixels from row; width is at most kTGAMaxSide.
    CRowScan(const CColor* row, int32_t width) : row(row), width(width) {}

    // The first position from from on where three equal pixels begin, or
    // width when there is none.
    int32_t FirstRunStart(int32_t from)
    {
        // Where this word is not compared yet, the last run was long, and
        // the next one often begins at once.
        if (!Compared(static_cast<size_t>(from) / 64) && from + 2 < width && row[from] == row[from + 1] &&
            row[from + 1] == row[from + 2])
            return from;
        for (size_t w = static_cast<size_t>(from) / 64; w < WordsFor(width); ++w) {
            const uint64_t here = Word(w);
            const uint64_t next = Word(w + 1);
            // Bit i: pixel i equals pixels i + 1 and i + 2.
            uint64_t starts = here & (here >> 1 | next << 63);
            if (w == static_cast<size_t>(from) / 64)
                starts &= ~uint64_t(0) << (from % 64);
            if (starts != 0)
                return static_cast<int32_t>(w * 64 + LowestBit(starts));
        }
        return width;
    }

    // The end of the run of pixels equal to the pixel at start, at most
    // limit (at most width).
    int32_t RunEnd(int32_t start, int32_t limit)
    {
        // The run ends after the first pixel that differs from the next; most
        // end in the word they start in.
        const size_t w = static_cast<size_t>(start) / 64;
        const uint64_t ends = ~Word(w) & ~uint64_t(0) << (start % 64);
        if (ends != 0) {
            const int32_t end = static_cast<int32_t>(w * 64 + LowestBit(ends)) + 1;
            return end < limit ? end : limit;
        }
        // A long run: the rest of it is compared with its colour.
        const uint32_t colour = row[start].Packed();
        int32_t end = static_cast<int32_t>(w * 64 + 64);
        if (end >= limit)
            return limit;
#if TGA_SSE2
        const __m128i same = _mm_set1_epi32(static_cast<int>(colour));
        // Sixteen pixels at a time, then four.
        for (; end + 16 <= limit; end += 16) {
            const unsigned equal = Same4(row + end, same) | Same4(row + end + 4, same) << 4 |
                                   Same4(row + end + 8, same) << 8 | Same4(row + end + 12, same) << 12;
            if (equal != 0xFFFF)
                return end + __builtin_ctz(~equal);
        }
        for (; end + 4 <= limit; end += 4) {
            const unsigned equal = Same4(row + end, same);
            if (equal != 0xF)
                return end + __builtin_ctz(~equal);
        }
#endif
        while (end < limit && row[end].Packed() == colour)
            ++end;
        return end;
    }

private:
    static size_t WordsFor(int32_t width) { return (static_cast<size_t>(width) + 63) / 64; }

    // Whether word w of the mask is at hand.
    bool Compared(size_t w) const { return w >= first && w < end; }

    // Word w of the mask, 0 past the row's last. Words are compared when
    // first asked for, from the one asked for on: the scans only move on
    // along the row, so the words before it are not needed again.
    uint64_t Word(size_t w)
    {
        if (w >= WordsFor(width))
            return 0;
        if (w < first || w > end)
            first = end = w;
        for (; end <= w; ++end)
            equal[end] = EqualBits(row, end * 64, width);
        return equal[w];
    }

    static int LowestBit(uint64_t bits) { return __builtin_ctzll(bits); }

    // Bit k: pixel first + k equals pixel first + k + 1, both in the row;
    // the last pixel of the row equals no next one.
    static uint64_t EqualBits(const CColor* row, size_t first, int32_t width)
    {
        const size_t last = static_cast<size_t>(width) - 1;
        uint64_t bits = 0;
        size_t k = 0;
#if TGA_SSE2
        // Sixteen pixels at a time, each against its right neighbour.
        for (; k < 64 && first + k + 16 <= last; k += 16) {
            const CColor* p = row + first + k;
            bits |= static_cast<uint64_t>(Equal4(p) | Equal4(p + 4) << 4 | Equal4(p + 8) << 8 |
                                          Equal4(p + 12) << 12)
                    << k;
        }
#endif
        for (; k < 64 && first + k < last; ++k)
            bits |= static_cast<uint64_t>(row[first + k] == row[first + k + 1]) << k;
        return bits;
    }

#if TGA_SSE2
    static __m128i Load4(const CColor* p)
    {
        __m128i lanes;
        std::memcpy(&lanes, p, sizeof lanes);
        return lanes;
    }

    // Bit k: lane k of a equals lane k of b, for k from 0 to 3.
    static unsigned EqualLanes(__m128i a, __m128i b)
    {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b))));
    }

    // Bit k: pixel k from p equals colour, for k from 0 to 3.
    static unsigned Same4(const CColor* p, __m128i colour) { return EqualLanes(Load4(p), colour); }

    // Bit k: pixel k from p equals pixel k + 1, for k from 0 to 3.
    static unsigned Equal4(const CColor* p) { return EqualLanes(Load4(p), Load4(p + 1)); }
#endif

    const CColor* row;
    int32_t width;
    // The words compared so far: from first to the one before end.
    size_t first = 0;
    size_t end = 0;
    uint64_t equal[(kTGAMaxSide + 63) / 64];
};
