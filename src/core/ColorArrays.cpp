#include "core/Color.h"
#include "platform/LargeBlocks.h"
#include "platform/Memory.h"

#include <cstdint>
#include <cstdlib>

namespace {

// A block for a whole picture, from the platform layer, and its size.
struct LargeBlock {
    void* block = nullptr;
    size_t bytes = 0;
};

// The large blocks in use. A conversion run holds at most three pictures at
// once (its two decodes and the window's copy), so a few places are plenty;
// a picture beyond them gets plain memory.
LargeBlock gInUse[8];
// The large block released last, kept for the next picture of its size.
LargeBlock gSpare;

LargeBlock* Find(void* block)
{
    for (LargeBlock& slot : gInUse)
        if (slot.block == block)
            return &slot;
    return nullptr;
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
// Every new picture-sized array is first measured against the memory the
// process can still fill (platform/Memory.h): an array the machine could not
// hold is refused here, as a failed allocation, instead of killing the
// process later. Smaller arrays (colour maps, small pictures) are plain
// allocations, which the system refuses honestly when it must.
void* CColor::operator new[](size_t bytes, const std::nothrow_t&) noexcept
{
    if (bytes < kLargeBlockAlign)
        return std::malloc(bytes > 0 ? bytes : 1);
    if (bytes > SIZE_MAX - 2 * kLargeBlockAlign)
        return nullptr;
    const size_t blockBytes = (bytes + kLargeBlockAlign - 1) & ~(kLargeBlockAlign - 1);
    LargeBlock* slot = Find(nullptr);
    if (slot != nullptr && gSpare.block != nullptr && gSpare.bytes == blockBytes) {
        *slot = gSpare;
        gSpare = LargeBlock();
        return slot->block;
    }
    // A spare block of another size would only stand in the way.
    ReleaseLargeBlock(gSpare.block);
    gSpare = LargeBlock();
    // The aligned block costs up to one alignment more of address space.
    if (blockBytes + kLargeBlockAlign > AvailableMemory())
        return nullptr;
    if (slot == nullptr)
        return std::malloc(bytes);
    void* block = AllocateLargeBlock(blockBytes);
    if (block != nullptr)
        *slot = LargeBlock{block, blockBytes};
    return block;
}

void CColor::operator delete[](void* array) noexcept
{
    LargeBlock* slot = array != nullptr ? Find(array) : nullptr;
    if (slot == nullptr) {
        std::free(array);
        return;
    }
    ReleaseLargeBlock(gSpare.block);
    gSpare = *slot;
    *slot = LargeBlock();
}
