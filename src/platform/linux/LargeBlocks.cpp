#include "platform/LargeBlocks.h"

#include <cstdlib>
#include <sys/mman.h>

void* AllocateLargeBlock(size_t bytes) noexcept
{
    void* block = std::aligned_alloc(kLargeBlockAlign, bytes);
    // NOTE: transparent huge pages are often given only to memory that asks
    // for them; where the system has none the advice is ignored.
    if (block != nullptr)
        madvise(block, bytes, MADV_HUGEPAGE);
    return block;
}

void ReleaseLargeBlock(void* block) noexcept
{
    std::free(block);
}
