#include "tga/Bands.h"

#include "platform/LargeBlocks.h"

#include <cstdint>

namespace {

constexpr size_t kAllSlotBytes = kBandSets * kBandSlots * kBandSlotBytes;

// NOTE: one alignment larger than the slots, which start at the first huge
// page boundary inside: static storage cannot be aligned to a huge page on
// every system (Windows' object files stop at 8 KiB). The bytes before and
// after the slots are never touched.
uint8_t gSlotStorage[kAllSlotBytes + kLargeBlockAlign];

uint8_t* AdvisedSlots()
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(gSlotStorage);
    uint8_t* const slots = gSlotStorage + (RoundUpToLargeBlock(start) - start);
    AdviseLargeBlock(slots, kAllSlotBytes);
    return slots;
}

}  // namespace

uint8_t* BandSlot(size_t set, size_t slot)
{
    // Advised at the first call, before the first touch.
    static uint8_t* const slots = AdvisedSlots();
    return slots + (slot * kBandSets + set) * kBandSlotBytes;
}
