#include "core/Downscale.h"

#include "core/Simd.h"
#include "core/Workers.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

namespace {

// NOTE: a column's sum for one output row weighs its rows by the part of
// each that the output row covers, in units of 1 / outHeight: the weights
// add up to the picture's height, so a sum is at most 65535 x 255, under
// 2^24. An output pixel's total, the same over columns, needs 48 bits.
using ColumnSum = uint32_t;

// NOTE: an average that is exactly half a level rounds up, whatever the
// area it is the average of. The quotient is a total times a rounded
// 1 / (width x height), which can land just under such a half; adding 2^-40
// more than the half lifts it back. No other average lies that close under
// a half: its fraction is a whole number of 1 / (width x height), at least
// 1 / (2 x width x height), over 2^-33, away from it, and the product and the
// sum err by less than 2^-43 at 255.
constexpr double kHalfUp = 0.5 + 1.0 / double(uint64_t(1) << 40);

// The picture pixels one output pixel covers along one side, in units of
// 1 / outSide of a picture pixel: from first to last, the first and the last
// by their weights, those between wholly (weight outSide). When first is
// last, firstWeight is the whole span's.
struct Span {
    int32_t first;
    int32_t last;
    uint32_t firstWeight;
    uint32_t lastWeight;
};

// Output pixel k of outSide along a picture side of side pixels covers
// [k x side, (k + 1) x side) in units of 1 / outSide.
Span SpanOf(int32_t k, int32_t side, int32_t outSide)
{
    const uint64_t lo = uint64_t(k) * uint64_t(side), hi = lo + uint64_t(side);
    const uint64_t unit = uint64_t(outSide);
    Span span;
    span.first = static_cast<int32_t>(lo / unit);
    span.last = static_cast<int32_t>((hi - 1) / unit);
    if (span.first == span.last) {
        span.firstWeight = static_cast<uint32_t>(hi - lo);
        span.lastWeight = 0;
    } else {
        span.firstWeight = static_cast<uint32_t>((uint64_t(span.first) + 1) * unit - lo);
        span.lastWeight = static_cast<uint32_t>(hi - uint64_t(span.last) * unit);
    }
    return span;
}

// The most whole rows whose bytes a 16-bit lane can add up: 257 x 255 is
// 65535.
constexpr int32_t kRowsA16BitSum = 257;

// The rows an output row covers, as the picture's row pointers and weights:
// the first and last by their weights, the whole ones between by outHeight.
struct RowsOfSpan {
    const CColor* first;
    const CColor* last;  // null when the span is one row
    const CColor* whole;  // the first whole row
    int32_t wholeCount;
    size_t stride;  // colours from one row to the next
    uint32_t firstWeight;
    uint32_t lastWeight;
    uint32_t wholeWeight;
};

#if TGA_SSE2
// Adds lanes times weight, as 32-bit products, to the four vectors of sums.
inline void AddProducts(__m128i sums[4], __m128i low, __m128i high, __m128i weight)
{
    const __m128i lowLo = _mm_mullo_epi16(low, weight), lowHi = _mm_mulhi_epu16(low, weight);
    const __m128i highLo = _mm_mullo_epi16(high, weight), highHi = _mm_mulhi_epu16(high, weight);
    sums[0] = _mm_add_epi32(sums[0], _mm_unpacklo_epi16(lowLo, lowHi));
    sums[1] = _mm_add_epi32(sums[1], _mm_unpackhi_epi16(lowLo, lowHi));
    sums[2] = _mm_add_epi32(sums[2], _mm_unpacklo_epi16(highLo, highHi));
    sums[3] = _mm_add_epi32(sums[3], _mm_unpackhi_epi16(highLo, highHi));
}

// The weighted column sums of the four columns from x: each row read once,
// the whole rows added in 16-bit lanes, a batch of them at a time.
inline void SumFourColumns(const RowsOfSpan& rows, int32_t x, ColumnSum* out)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sums[4] = {zero, zero, zero, zero};
    auto add = [&](const CColor* row, uint32_t weight) {
        const __m128i colours = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        AddProducts(sums, _mm_unpacklo_epi8(colours, zero), _mm_unpackhi_epi8(colours, zero),
                    _mm_set1_epi16(static_cast<short>(weight)));
    };
    add(rows.first, rows.firstWeight);
    if (rows.last != nullptr)
        add(rows.last, rows.lastWeight);
    const __m128i wholeWeight = _mm_set1_epi16(static_cast<short>(rows.wholeWeight));
    for (int32_t done = 0; done < rows.wholeCount; done += kRowsA16BitSum) {
        const int32_t batch = std::min(kRowsA16BitSum, rows.wholeCount - done);
        const CColor* row = rows.whole + rows.stride * static_cast<size_t>(done);
        __m128i low = zero, high = zero;
        for (int32_t k = 0; k < batch; ++k, row += rows.stride) {
            const __m128i colours = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(colours, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(colours, zero));
        }
        AddProducts(sums, low, high, wholeWeight);
    }
    for (int k = 0; k < 4; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), sums[k]);
}
#endif

// The weighted column sums of column x: blue, green, red and alpha.
inline void SumColumn(const RowsOfSpan& rows, int32_t x, ColumnSum* out)
{
    ColumnSum sums[4] = {0, 0, 0, 0};
    auto add = [&](const CColor& colour, uint32_t weight) {
        sums[0] += weight * colour.b;
        sums[1] += weight * colour.g;
        sums[2] += weight * colour.r;
        sums[3] += weight * colour.a;
    };
    add(rows.first[x], rows.firstWeight);
    if (rows.last != nullptr)
        add(rows.last[x], rows.lastWeight);
    const CColor* row = rows.whole;
    for (int32_t k = 0; k < rows.wholeCount; ++k, row += rows.stride)
        add(row[x], rows.wholeWeight);
    std::copy(sums, sums + 4, out);
}

#if TGA_SSE2
// The column's four sums as doubles, low and high pair.
inline void AsDoubles(__m128i sums, __m128d& low, __m128d& high)
{
    low = _mm_cvtepi32_pd(sums);
    high = _mm_cvtepi32_pd(_mm_shuffle_epi32(sums, 0xEE));
}

// The output pixel of the columns along covers, from their sums: the same
// totals as the plain loop's, in doubles, where they are exact (below 2^53),
// and the same rounding. The whole columns' sums are added as 32-bit lanes,
// which the caller has made sure they fit.
inline CColor AverageOfColumns(const ColumnSum* sums, const Span& along, uint32_t outWidth, __m128d perUnit)
{
    const auto* at = reinterpret_cast<const __m128i*>(sums);
    __m128d low, high;
    AsDoubles(_mm_loadu_si128(at + along.first), low, high);
    const __m128d firstWeight = _mm_set1_pd(double(along.firstWeight));
    low = _mm_mul_pd(low, firstWeight);
    high = _mm_mul_pd(high, firstWeight);
    if (along.last > along.first) {
        __m128i whole = _mm_setzero_si128();
        for (int32_t x = along.first + 1; x < along.last; ++x)
            whole = _mm_add_epi32(whole, _mm_loadu_si128(at + x));
        __m128d wholeLow, wholeHigh, lastLow, lastHigh;
        AsDoubles(whole, wholeLow, wholeHigh);
        AsDoubles(_mm_loadu_si128(at + along.last), lastLow, lastHigh);
        const __m128d wholeWeight = _mm_set1_pd(double(outWidth)), lastWeight = _mm_set1_pd(double(along.lastWeight));
        low = _mm_add_pd(low, _mm_add_pd(_mm_mul_pd(wholeLow, wholeWeight), _mm_mul_pd(lastLow, lastWeight)));
        high = _mm_add_pd(high, _mm_add_pd(_mm_mul_pd(wholeHigh, wholeWeight), _mm_mul_pd(lastHigh, lastWeight)));
    }
    const __m128d half = _mm_set1_pd(kHalfUp);
    const __m128i lowLevels = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(low, perUnit), half));
    const __m128i highLevels = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(high, perUnit), half));
    const __m128i levels = _mm_packs_epi32(_mm_unpacklo_epi64(lowLevels, highLevels), _mm_setzero_si128());
    // The bytes blue, green, red, alpha: on SSE2's little-endian lanes, the
    // packed value 0xAARRGGBB.
    return CColor(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(levels, levels))));
}
#endif

// One output row: the picture's rows its span covers, summed column by
// column, then the columns summed into each output pixel and divided by the
// units every output pixel weighs in all (width x height), which perUnit is
// one over.
void DownscaleRow(const CColor* picture, int32_t width, const Span& span, uint32_t outHeight, double perUnit,
                  CColor* out, int32_t outWidth, const Span* columns, bool wholeColumnsFitInt32, ColumnSum* sums)
{
    const size_t stride = static_cast<size_t>(width);
    RowsOfSpan rows;
    rows.stride = stride;
    rows.first = picture + stride * static_cast<size_t>(span.first);
    rows.last = span.last > span.first ? picture + stride * static_cast<size_t>(span.last) : nullptr;
    rows.whole = rows.first + stride;
    rows.wholeCount = std::max(0, span.last - span.first - 1);
    rows.firstWeight = span.firstWeight;
    rows.lastWeight = span.lastWeight;
    rows.wholeWeight = outHeight;
    int32_t x = 0;
#if TGA_SSE2
    for (; x + 4 <= width; x += 4)
        SumFourColumns(rows, x, sums + 4 * x);
#endif
    for (; x < width; ++x)
        SumColumn(rows, x, sums + 4 * x);

    int32_t k = 0;
#if TGA_SSE2
    if (wholeColumnsFitInt32) {
        const __m128d scale = _mm_set1_pd(perUnit);
        for (; k < outWidth; ++k)
            out[k] = AverageOfColumns(sums, columns[k], static_cast<uint32_t>(outWidth), scale);
    }
#endif
    for (; k < outWidth; ++k) {
        const Span& along = columns[k];
        const ColumnSum* first = sums + 4 * static_cast<size_t>(along.first);
        uint64_t total[4];
        for (int c = 0; c < 4; ++c)
            total[c] = uint64_t(along.firstWeight) * first[c];
        if (along.last > along.first) {
            uint64_t whole[4] = {0, 0, 0, 0};
            for (const ColumnSum* column = first + 4; column < sums + 4 * static_cast<size_t>(along.last); column += 4)
                for (int c = 0; c < 4; ++c)
                    whole[c] += column[c];
            const ColumnSum* last = sums + 4 * static_cast<size_t>(along.last);
            for (int c = 0; c < 4; ++c)
                total[c] += uint64_t(static_cast<uint32_t>(outWidth)) * whole[c] + uint64_t(along.lastWeight) * last[c];
        }
        // NOTE: every total is below 2^53, so each is exact as a double; the
        // quotients are at most 255, and kHalfUp rounds them to the nearest.
        out[k].b = static_cast<uint8_t>(double(total[0]) * perUnit + kHalfUp);
        out[k].g = static_cast<uint8_t>(double(total[1]) * perUnit + kHalfUp);
        out[k].r = static_cast<uint8_t>(double(total[2]) * perUnit + kHalfUp);
        out[k].a = static_cast<uint8_t>(double(total[3]) * perUnit + kHalfUp);
    }
}

}  // namespace

bool Downscale(const CColor* picture, int32_t width, int32_t height, CColor* out, int32_t outWidth,
               int32_t outHeight)
{
    const size_t columnSums = 4 * static_cast<size_t>(width);
    const size_t parts = TasksFor(uint64_t(width) * uint64_t(height) * sizeof(CColor));
    // Each part's row of sums, and every output column's span.
    const size_t sumCount = parts * columnSums;
    std::unique_ptr<ColumnSum[]> sums(new (std::nothrow) ColumnSum[sumCount]);
    std::unique_ptr<Span[]> columns(new (std::nothrow) Span[static_cast<size_t>(outWidth)]);
    if (sums == nullptr || columns == nullptr)
        return false;
    for (int32_t x = 0; x < outWidth; ++x)
        columns[x] = SpanOf(x, width, outWidth);
    const double perUnit = 1.0 / (double(width) * double(height));
    // Whether the whole columns an output pixel covers, at most width /
    // outWidth of them, add up to less than 2^31 however bright.
    const bool wholeColumnsFitInt32 = (uint64_t(width / outWidth) + 1) * 255 * uint64_t(height) < (uint64_t(1) << 31);
    RunTasks(parts, [&](size_t part) {
        ColumnSum* const mine = sums.get() + part * columnSums;
        const int32_t first = static_cast<int32_t>(PartStart(static_cast<size_t>(outHeight), part, parts));
        const int32_t end = static_cast<int32_t>(PartStart(static_cast<size_t>(outHeight), part + 1, parts));
        for (int32_t y = first; y < end; ++y)
            DownscaleRow(picture, width, SpanOf(y, height, outHeight), static_cast<uint32_t>(outHeight), perUnit,
                         out + static_cast<size_t>(outWidth) * static_cast<size_t>(y), outWidth, columns.get(),
                         wholeColumnsFitInt32, mine);
    });
    return true;
}
