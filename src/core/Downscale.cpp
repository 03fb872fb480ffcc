#include "core/Downscale.h"

#include "core/Simd.h"
#include "core/Workers.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

namespace {

// NOTE: the largest sum a column keeps is a picture side's 65535 rows of
// 255 x 255, 4.26e9, under 2^32; the largest sum of an output pixel,
// 65535 x 65535 x 255 x 255, needs 48 bits.
using ColumnSum = uint32_t;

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

#if TGA_SSE2
// The channels of two colours as 16-bit lanes, each colour channel times the
// colour's alpha, the alpha as it is: at most 255 x 255, which 16 bits hold.
inline __m128i Premultiplied(__m128i colours)
{
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(colours, 0xFF), 0xFF);
    const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i alphaOne = _mm_set_epi16(1, 0, 0, 0, 1, 0, 0, 0);
    return _mm_mullo_epi16(colours, _mm_or_si128(_mm_and_si128(alpha, colourLanes), alphaOne));
}

// Adds (or, unless add, stores) two colours' premultiplied channels times
// weight to their 8 column sums.
template <bool add, bool weighted>
inline void Sum(ColumnSum* sums, __m128i premultiplied, __m128i weight)
{
    __m128i low, high;
    if (weighted) {
        // The full 32-bit products, from their low and high halves.
        const __m128i productLow = _mm_mullo_epi16(premultiplied, weight);
        const __m128i productHigh = _mm_mulhi_epu16(premultiplied, weight);
        low = _mm_unpacklo_epi16(productLow, productHigh);
        high = _mm_unpackhi_epi16(productLow, productHigh);
    } else {
        low = _mm_unpacklo_epi16(premultiplied, _mm_setzero_si128());
        high = _mm_unpackhi_epi16(premultiplied, _mm_setzero_si128());
    }
    auto* at = reinterpret_cast<__m128i*>(sums);
    if (add) {
        low = _mm_add_epi32(low, _mm_loadu_si128(at));
        high = _mm_add_epi32(high, _mm_loadu_si128(at + 1));
    }
    _mm_storeu_si128(at, low);
    _mm_storeu_si128(at + 1, high);
}
#endif

// Adds (or, unless add, stores) a row's premultiplied channels times weight
// to the column sums: blue x alpha, green x alpha, red x alpha and alpha,
// four a column. weighted is false for a weight of 1.
template <bool add, bool weighted>
void SumRow(ColumnSum* sums, const CColor* row, int32_t width, uint32_t weight)
{
    int32_t x = 0;
#if TGA_SSE2
    // A weight is at most a picture side, 65535: a 16-bit lane.
    const __m128i lanes = _mm_set1_epi16(static_cast<short>(weight));
    for (; x + 4 <= width; x += 4) {
        const __m128i colours = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        Sum<add, weighted>(sums + 4 * x, Premultiplied(_mm_unpacklo_epi8(colours, _mm_setzero_si128())), lanes);
        Sum<add, weighted>(sums + 4 * x + 8, Premultiplied(_mm_unpackhi_epi8(colours, _mm_setzero_si128())), lanes);
    }
#endif
    for (; x < width; ++x) {
        const uint32_t a = row[x].a;
        const ColumnSum values[4] = {row[x].b * a, row[x].g * a, row[x].r * a, a};
        for (int c = 0; c < 4; ++c) {
            const ColumnSum value = weighted ? weight * values[c] : values[c];
            sums[4 * x + c] = add ? sums[4 * x + c] + value : value;
        }
    }
}

// One output row: the picture's rows its span covers, summed column by
// column (the whole rows first, unweighted, in inner), then the columns
// summed into each output pixel and divided. Every output pixel weighs
// width x height units in all, which perUnit is one over.
void DownscaleRow(const CColor* picture, int32_t width, const Span& rows, uint32_t outHeight, double perUnit,
                  CColor* out, int32_t outWidth, const Span* columns, ColumnSum* sums, ColumnSum* inner)
{
    const size_t stride = static_cast<size_t>(width);
    SumRow<false, true>(sums, picture + stride * static_cast<size_t>(rows.first), width, rows.firstWeight);
    if (rows.last > rows.first + 1) {
        SumRow<false, false>(inner, picture + stride * static_cast<size_t>(rows.first + 1), width, 1);
        for (int32_t y = rows.first + 2; y < rows.last; ++y)
            SumRow<true, false>(inner, picture + stride * static_cast<size_t>(y), width, 1);
        for (size_t k = 0; k < 4 * stride; ++k)
            sums[k] += outHeight * inner[k];
    }
    if (rows.last > rows.first)
        SumRow<true, true>(sums, picture + stride * static_cast<size_t>(rows.last), width, rows.lastWeight);

    for (int32_t x = 0; x < outWidth; ++x) {
        const Span& span = columns[x];
        const ColumnSum* first = sums + 4 * static_cast<size_t>(span.first);
        uint64_t total[4];
        for (int c = 0; c < 4; ++c)
            total[c] = uint64_t(span.firstWeight) * first[c];
        if (span.last > span.first) {
            uint64_t whole[4] = {0, 0, 0, 0};
            for (const ColumnSum* column = first + 4; column < sums + 4 * static_cast<size_t>(span.last); column += 4)
                for (int c = 0; c < 4; ++c)
                    whole[c] += column[c];
            const ColumnSum* last = sums + 4 * static_cast<size_t>(span.last);
            for (int c = 0; c < 4; ++c)
                total[c] += uint64_t(static_cast<uint32_t>(outWidth)) * whole[c] + uint64_t(span.lastWeight) * last[c];
        }
        // NOTE: every total is below 2^53, so each is exact as a double; the
        // quotients are at most 255, and + 0.5 rounds them to the nearest.
        if (total[3] == 0) {
            out[x] = CColor(0, 0, 0, 0);
            continue;
        }
        const double perAlpha = 1.0 / double(total[3]);
        out[x].b = static_cast<uint8_t>(double(total[0]) * perAlpha + 0.5);
        out[x].g = static_cast<uint8_t>(double(total[1]) * perAlpha + 0.5);
        out[x].r = static_cast<uint8_t>(double(total[2]) * perAlpha + 0.5);
        out[x].a = static_cast<uint8_t>(double(total[3]) * perUnit + 0.5);
    }
}

}  // namespace

bool Downscale(const CColor* picture, int32_t width, int32_t height, CColor* out, int32_t outWidth,
               int32_t outHeight)
{
    const size_t columnSums = 4 * static_cast<size_t>(width);
    const size_t parts = TasksFor(uint64_t(width) * uint64_t(height) * sizeof(CColor));
    // Each part's two rows of sums, and every output column's span.
    const size_t sumCount = parts * 2 * columnSums;
    std::unique_ptr<ColumnSum[]> sums(new (std::nothrow) ColumnSum[sumCount]);
    std::unique_ptr<Span[]> columns(new (std::nothrow) Span[static_cast<size_t>(outWidth)]);
    if (sums == nullptr || columns == nullptr)
        return false;
    for (int32_t x = 0; x < outWidth; ++x)
        columns[x] = SpanOf(x, width, outWidth);
    const double perUnit = 1.0 / (double(width) * double(height));
    RunTasks(parts, [&](size_t part) {
        ColumnSum* const mine = sums.get() + part * 2 * columnSums;
        const int32_t first = static_cast<int32_t>(int64_t(outHeight) * int64_t(part) / int64_t(parts));
        const int32_t end = static_cast<int32_t>(int64_t(outHeight) * int64_t(part + 1) / int64_t(parts));
        for (int32_t y = first; y < end; ++y)
            DownscaleRow(picture, width, SpanOf(y, height, outHeight), static_cast<uint32_t>(outHeight), perUnit,
                         out + static_cast<size_t>(outWidth) * static_cast<size_t>(y), outWidth, columns.get(), mine,
                         mine + columnSums);
    });
    return true;
}
