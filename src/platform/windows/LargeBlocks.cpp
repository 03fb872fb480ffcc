#include "platform/LargeBlocks.h"

#include <malloc.h>

void* AllocateLargeBlock(size_t bytes) noexcept
{
    return _aligned_malloc(bytes, kLargeBlockAlign);
}

void ReleaseLargeBlock(void* block) noexcept
{
    _aligned_free(block);
}
