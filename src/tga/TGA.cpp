#include "tga/TGA.h"

#include "core/Exit.h"
#include "file/FileIO.h"
#include "platform/LargeBlocks.h"
#include "tga/Bands.h"

#include <cstdint>
#include <cstdio>

CTGA gTGA;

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

void CTGA::Error(const char* message, FileHandle* handle)
{
    std::printf("TGA %s : %s\n", handle->path, message);
    // An error never finishes a file: a replacement being written is
    // removed and the file it would replace stays as it was.
    gFileIO.Abandon(handle);
    ExitFailure();
}

void CTGA::Error(const char* message, const char* path)
{
    std::printf("TGA %s : %s\n", path, message);
    ExitFailure();
}
