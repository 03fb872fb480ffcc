#include "core/Color.h"
#include "core/Memory.h"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>

namespace {

// The huge page size of x86-64 and arm64 Linux.
constexpr size_t kHugePageBytes = size_t(2) << 20;

// The large block released last, kept for the next picture of its size.
void* gSpareBlock = nullptr;
size_t gSpareBytes = 0;

// Large blocks are huge-page aligned with a huge page or more of room. A
// small block that happens to look the same is still a malloc block of that
// much room, so keeping it as the spare is harmless.
bool IsLarge(void* block)
{
    return reinterpret_cast<uintptr_t>(block) % kHugePageBytes == 0 && malloc_usable_size(block) >= kHugePageBytes;
}

}  // namespace

// NOTE: a fresh picture is first touched page by page, and with 4 KiB pages
// the faults cost as much as decoding a raw 32-bit file itself. Arrays of a
// huge page or more are aligned and advised for huge pages, so that a
// 4096 x 4096 picture takes 32 faults instead of 16384; where the system
// gives no huge pages the advice is ignored. The conversion run releases one
// picture just before it decodes another of the same size, so the block of
// the last one released is kept and handed out again without any fault.
//
// Every new array is first measured against the memory the process can still
// fill (core/Memory.h): an array the machine could not hold is refused here,
// as a failed allocation, instead of killing the process later.
void* CColor::operator new[](size_t bytes, const std::nothrow_t&) noexcept
{
    if (bytes < kHugePageBytes)
        return bytes <= AvailableMemory() ? std::malloc(bytes > 0 ? bytes : 1) : nullptr;
    if (bytes > SIZE_MAX - 2 * kHugePageBytes)
        return nullptr;
    const size_t blockBytes = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    if (gSpareBlock != nullptr && gSpareBytes == blockBytes) {
        void* block = gSpareBlock;
        gSpareBlock = nullptr;
        return block;
    }
    // A spare block of another size would only stand in the way.
    std::free(gSpareBlock);
    gSpareBlock = nullptr;
    // The aligned block costs up to one huge page more of address space.
    if (blockBytes + kHugePageBytes > AvailableMemory())
        return nullptr;
    void* block = std::aligned_alloc(kHugePageBytes, blockBytes);
#ifdef MADV_HUGEPAGE
    if (block != nullptr)
        madvise(block, blockBytes, MADV_HUGEPAGE);
#endif
    return block;
}

void CColor::operator delete[](void* array) noexcept
{
    if (array == nullptr || !IsLarge(array)) {
        std::free(array);
        return;
    }
    std::free(gSpareBlock);
    gSpareBlock = array;
    gSpareBytes = (malloc_usable_size(array) / kHugePageBytes) * kHugePageBytes;
}
