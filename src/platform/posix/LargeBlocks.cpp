#include "platform/LargeBlocks.h"

#include <cstdlib>
#include <sys/mman.h>

void* AllocateLargeBlock(size_t bytes) noexcept
{
    void* block = nullptr;
    if (posix_memalign(&block, kLargeBlockAlign, bytes) != 0)
        return nullptr;
#ifdef MADV_HUGEPAGE
    // NOTE: Linux's transparent huge pages are often given only to memory
    // that asks for them; where the system has none the advice is ignored.
    madvise(block, bytes, MADV_HUGEPAGE);
#endif
    return block;
}

void ReleaseLargeBlock(void* block) noexcept
{
    std::free(block);
}
