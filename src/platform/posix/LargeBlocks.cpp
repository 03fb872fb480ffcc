#include "platform/LargeBlocks.h"

#include <cstdint>
#include <sys/mman.h>

// Anonymous memory, mapped one alignment larger than asked and trimmed to
// the aligned block inside.
void* AllocateLargeBlock(size_t bytes) noexcept
{
    if (bytes > SIZE_MAX - kLargeBlockAlign)
        return nullptr;
    const size_t mapped = bytes + kLargeBlockAlign;
    void* start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return nullptr;
    const uintptr_t first = reinterpret_cast<uintptr_t>(start);
    const uintptr_t block = RoundUpToLargeBlock(first);
    if (block > first)
        munmap(start, block - first);
    if (first + mapped > block + bytes)
        munmap(reinterpret_cast<void*>(block + bytes), first + mapped - (block + bytes));
    AdviseLargeBlock(reinterpret_cast<void*>(block), bytes);
    return reinterpret_cast<void*>(block);
}

void AdviseLargeBlock([[maybe_unused]] void* block, [[maybe_unused]] size_t bytes) noexcept
{
#ifdef MADV_HUGEPAGE
    // NOTE: Linux's transparent huge pages are often given only to memory
    // that asks for them; where the system has none the advice is ignored.
    madvise(block, bytes, MADV_HUGEPAGE);
#endif
}

void ReleaseLargeBlock(void* block, size_t bytes) noexcept
{
    if (block != nullptr)
        munmap(block, bytes);
}
