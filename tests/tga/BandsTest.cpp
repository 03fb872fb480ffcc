#include "platform/LargeBlocks.h"
#include "support/Pages.h"
#include "tga/Bands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// The slots lie one after another from a huge page boundary, each writable
// in full (the sanitized build sees a slot reach past its storage), and are
// advised for huge pages where the system tells.
TEST(BandsTest, SlotsAreWholeOnesOnAdvisedHugePages)
{
    uint8_t* const first = BandSlot(0, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % kLargeBlockAlign, 0u);
    for (size_t set = 0; set < kBandSets; ++set) {
        for (size_t slot = 0; slot < kBandSlots; ++slot) {
            uint8_t* const bytes = BandSlot(set, slot);
            // The two sets' slots of one index share a huge page.
            EXPECT_EQ(bytes, first + (slot * kBandSets + set) * kBandSlotBytes) << set << " " << slot;
            std::memset(bytes, 0x5A, kBandSlotBytes);
        }
    }
    const std::optional<bool> advised = AdvisedForHugePages(first);
    if (!advised)
        GTEST_SKIP() << "this system does not tell which memory is advised for huge pages";
    EXPECT_TRUE(*advised);
}

}  // namespace
