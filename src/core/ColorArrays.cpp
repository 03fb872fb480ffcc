#include "core/ColorArrays.h"

#include "platform/LargeBlocks.h"
#include "platform/Memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A large block and its size.
struct LargeBlock {
    void* block = nullptr;
    size_t bytes = 0;
};

// The large block released last, kept for the next array of its size.
LargeBlock gSpare;

// The size of the large block for bytes of colours: whole alignments.
size_t BlockBytes(size_t bytes)
{
    return static_cast<size_t>(RoundUpToLargeBlock(bytes));
}

}  // namespace

// NOTE: a fresh picture is first touched page by page, and with 4 KiB pages
// the faults cost as much as decoding a raw 32-bit file itself. Arrays of a
// huge page or more are large blocks of the platform layer, aligned and
// advised for huge pages where the system has them. The conversion run
// releases one picture just before it decodes another of the same size, so
// the block of the last one released is kept and handed out again without
// any fault.
//
// Every new large block is first measured against the memory the process
// can still fill (platform/Memory.h). Smaller arrays (colour maps, small
// pictures) are plain allocations, which the system refuses honestly when it
// must. A fresh large block is all zero bytes already, so a zeroed array
// needs a pass of its own only when it is small or the spare block.
namespace {

// The large block for bytes of colours: the spare one when it has that size,
// else a fresh one (every byte 0), measured first; null when it cannot be
// had.
void* TakeLargeBlock(size_t bytes, bool& fresh) noexcept
{
    const size_t blockBytes = BlockBytes(bytes);
    fresh = !(gSpare.block != nullptr && gSpare.bytes == blockBytes);
    if (!fresh) {
        void* block = gSpare.block;
        gSpare = LargeBlock();
        return block;
    }
    // A spare block of another size would only stand in the way.
    ReleaseLargeBlock(gSpare.block, gSpare.bytes);
    gSpare = LargeBlock();
    // The aligned block costs up to one alignment more of address space.
    if (blockBytes + kLargeBlockAlign > AvailableMemory())
        return nullptr;
    return AllocateLargeBlock(blockBytes);
}

// An array of count colours, every byte 0 when zeroed is set.
CColor* NewArray(size_t count, bool zeroed) noexcept
{
    if (count > SIZE_MAX / sizeof(CColor))
        return nullptr;
    const size_t bytes = count * sizeof(CColor);
    if (bytes < kLargeBlockAlign) {
        void* small = zeroed ? std::calloc(bytes > 0 ? bytes : 1, 1) : std::malloc(bytes > 0 ? bytes : 1);
        return static_cast<CColor*>(small);
    }
    if (bytes > SIZE_MAX - 2 * kLargeBlockAlign)
        return nullptr;
    bool fresh = false;
    void* block = TakeLargeBlock(bytes, fresh);
    if (block != nullptr && zeroed && !fresh)
        std::memset(block, 0, bytes);
    return static_cast<CColor*>(block);
}

}  // namespace

CColor* NewColorArray(size_t count) noexcept
{
    return NewArray(count, false);
}

CColor* NewZeroedColorArray(size_t count) noexcept
{
    return NewArray(count, true);
}

void ReleaseColorArray(CColor* array, size_t count) noexcept
{
    if (array == nullptr)
        return;
    const size_t bytes = count * sizeof(CColor);
    if (bytes < kLargeBlockAlign) {
        std::free(array);
        return;
    }
    ReleaseLargeBlock(gSpare.block, gSpare.bytes);
    gSpare = LargeBlock{array, BlockBytes(bytes)};
}
