#include "platform/LargeBlocks.h"

#include <cstdlib>

void* AllocateLargeBlock(size_t bytes) noexcept
{
    void* block = nullptr;
    return posix_memalign(&block, kLargeBlockAlign, bytes) == 0 ? block : nullptr;
}

void ReleaseLargeBlock(void* block) noexcept
{
    std::free(block);
}
