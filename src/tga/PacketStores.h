#pragma once

#include "core/Color.h"
#include "tga/PixelConverter.h"
#include "tga/TGAHeader.h"

#include "core/Simd.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// How decoded packets are stored: every store of a packet's colours into the
// picture is made here.
//
// Packet streams of 1- and 2-byte values, and this program's own 32-bit
// output, are mostly short packets, a run and a few raw values in turn, and
// a branch on each packet's kind is a guess the processor gets wrong half
// the time. For those rules a packet of up to kShortPacket pixels becomes
// exactly kShortPacket colours instead, from the run's one value or the raw
// values, chosen by a mask or a step rather than a branch. Longer raw packets
// of 1- and 2-byte values are expanded kShortPacket at a time, the last group
// reading up to kShortPacket values past the packet. Short runs of the other
// rules are kShortPacket stores of their colour.
//
// NOTE: a rule that checks its values (a map that not every value selects
// an entry of) has no expander: the values read past a packet would be
// checked too.
//
// So StorePacket may store colours past a packet's count, within the
// writable colours its caller gives in the packet's row (the packets after it
// overwrite them), and read up to a largest packet's bytes from the packet's
// header; StorePacketExactly stores and reads the packet alone.

constexpr size_t kShortPacket = 8;

// Whether a rule has a short-packet expander: 8-bit grey, x555, 32-bit
// colour, and 8-bit indices into a map that every byte selects an entry of.
template <typename Rule>
constexpr bool kHasShortPackets = std::is_same_v<Rule, PixelRules::Grey<1>> ||
                                  std::is_same_v<Rule, PixelRules::X555> || std::is_same_v<Rule, PixelRules::Bgra> ||
                                  std::is_same_v<Rule, PixelRules::WholeByteMap>;

#if TGA_SSE2

namespace ShortPackets {

// The raw values, or the run's value in every lane: a mask selects.
inline __m128i Select(bool run, __m128i runValue, __m128i rawValues)
{
    const __m128i isRun = _mm_set1_epi8(static_cast<char>(-static_cast<int>(run)));
    return _mm_or_si128(_mm_and_si128(isRun, runValue), _mm_andnot_si128(isRun, rawValues));
}

inline void Store(CColor* out, __m128i firstFour, __m128i lastFour)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), firstFour);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), lastFour);
}

// 8-bit grey g becomes 0xFFgggggg.
inline void Expand(const PixelRules::Grey<1>&, const uint8_t* values, bool run, CColor* out)
{
    const __m128i grey = Select(run, _mm_set1_epi8(static_cast<char>(values[0])),
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values)));
    const __m128i pairs = _mm_unpacklo_epi8(grey, grey);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    Store(out, _mm_or_si128(_mm_unpacklo_epi16(pairs, pairs), alpha),
          _mm_or_si128(_mm_unpackhi_epi16(pairs, pairs), alpha));
}

// Eight x555 values, each 5-bit channel shifted into the top of its byte:
// in 16-bit lanes, blue and green make the low half of each colour and red
// with opaque alpha the high half, which are then interleaved.
inline void Expand(const PixelRules::X555&, const uint8_t* values, bool run, CColor* out)
{
    uint16_t first;
    std::memcpy(&first, values, sizeof first);
    const __m128i v = Select(run, _mm_set1_epi16(static_cast<short>(first)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
    const __m128i blue = _mm_and_si128(_mm_slli_epi16(v, 3), _mm_set1_epi16(0x00F8));
    const __m128i green = _mm_and_si128(_mm_slli_epi16(v, 6), _mm_set1_epi16(static_cast<short>(0xF800)));
    const __m128i red = _mm_and_si128(_mm_srli_epi16(v, 7), _mm_set1_epi16(0x00F8));
    const __m128i low = _mm_or_si128(blue, green);
    const __m128i high = _mm_or_si128(red, _mm_set1_epi16(static_cast<short>(0xFF00)));
    Store(out, _mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high));
}

// 32-bit values are colours already.
inline void Expand(const PixelRules::Bgra&, const uint8_t* values, bool run, CColor* out)
{
    int32_t first;
    std::memcpy(&first, values, sizeof first);
    const __m128i runValue = _mm_set1_epi32(first);
    Store(out, Select(run, runValue, _mm_loadu_si128(reinterpret_cast<const __m128i*>(values))),
          Select(run, runValue, _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 16))));
}

}  // namespace ShortPackets

#endif

// Stores kShortPacket colours at out from a run's value or from raw values.
template <typename Rule>
void ExpandShortPacket(const Rule& rule, const uint8_t* bytes, bool run, CColor* out)
{
#if TGA_SSE2
    // NOTE: map look-ups have no vector form in SSE2; eight of them by the
    // loop below are still cheaper than a branch on the packet's kind.
    if constexpr (!std::is_same_v<Rule, PixelRules::WholeByteMap>)
        return ShortPackets::Expand(rule, bytes, run, out);
#endif
    // A step of 0 repeats the run's one value.
    const size_t step = run ? 0 : Rule::kBytes;
    for (size_t k = 0; k < kShortPacket; ++k)
        out[k] = rule(bytes + k * step);
}

// Converts the count raw values of a longer packet, kShortPacket at a time;
// the last few as a whole group too when writable (colours from out, in the
// row) allows, reading values' bytes past the packet as a short packet does.
template <typename Rule>
void ExpandRawPacket(const Rule& rule, const uint8_t* bytes, CColor* out, size_t count, size_t writable)
{
    constexpr size_t bpp = Rule::kBytes;
    size_t k = 0;
    for (; k + kShortPacket <= count; k += kShortPacket)
        ExpandShortPacket(rule, bytes + k * bpp, false, out + k);
    if (k == count)
        return;
    if (writable - k >= kShortPacket)
        ExpandShortPacket(rule, bytes + k * bpp, false, out + k);
    else
        PixelRules::ConvertRange(rule, bytes + k * bpp, out + k, count - k);
}

// Stores count copies of colour from first, where writable colours from
// first may be written: a short run with colours to spare as kShortPacket
// stores (vector stores where there are vectors).
inline void FillRun(CColor* first, size_t count, CColor colour, size_t writable)
{
    if (count <= kShortPacket && writable >= kShortPacket) {
#if TGA_SSE2
        int32_t lane;
        std::memcpy(&lane, &colour, sizeof lane);
        const __m128i lanes = _mm_set1_epi32(lane);
        for (size_t k = 0; k < kShortPacket; k += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(first + k), lanes);
#else
        for (size_t k = 0; k < kShortPacket; ++k)
            first[k] = colour;
#endif
        return;
    }
    std::fill(first, first + count, colour);
}

// Stores the count colours of one packet, a run of the value at bytes or the
// raw values from there, at out, where writable colours may be written; a
// largest packet's bytes from the packet's header must be readable.
template <typename Rule>
void StorePacket(const Rule& rule, const uint8_t* bytes, bool run, size_t count, CColor* out, size_t writable)
{
    constexpr size_t bpp = Rule::kBytes;
    static_assert(!kHasShortPackets<Rule> || 1 + kShortPacket * bpp <= kTGAMaxPacketBytes,
                  "a short packet's expander reads past its packet, within the bytes guaranteed");
    static_assert(!kHasShortPackets<Rule> || bpp > 2 ||
                      1 + (kTGAMaxPacketPixels + kShortPacket) * bpp <= kTGAMaxPacketBytes,
                  "a raw packet's expander reads past its packet, within the bytes guaranteed");
    if constexpr (kHasShortPackets<Rule>) {
        if (count <= kShortPacket && writable >= kShortPacket)
            return ExpandShortPacket(rule, bytes, run, out);
        if constexpr (bpp <= 2) {
            if (!run)
                return ExpandRawPacket(rule, bytes, out, count, writable);
        }
    }
    if (!run)
        return PixelRules::ConvertRange(rule, bytes, out, count);
    FillRun(out, count, rule(bytes), writable);
}

// The same, storing the count colours alone and reading the packet's bytes
// alone.
template <typename Rule>
void StorePacketExactly(const Rule& rule, const uint8_t* bytes, bool run, size_t count, CColor* out)
{
    if (run)
        std::fill(out, out + count, rule(bytes));
    else
        PixelRules::ConvertRange(rule, bytes, out, count);
}
