#include "platform/LargeBlocks.h"

#include <cstdint>
#include <windows.h>

// Committed memory at an aligned address inside a reservation one alignment
// larger: the reservation is given back and the aligned part taken at once.
//
// NOTE: another thread could take the address between the two calls; it is
// then tried again at the next reservation's aligned address.
void* AllocateLargeBlock(size_t bytes) noexcept
{
    if (bytes > SIZE_MAX - kLargeBlockAlign)
        return nullptr;
    for (int attempt = 0; attempt < 4; ++attempt) {
        void* reserved = VirtualAlloc(nullptr, bytes + kLargeBlockAlign, MEM_RESERVE, PAGE_NOACCESS);
        if (reserved == nullptr)
            return nullptr;
        const uintptr_t aligned = RoundUpToLargeBlock(reinterpret_cast<uintptr_t>(reserved));
        VirtualFree(reserved, 0, MEM_RELEASE);
        if (void* block = VirtualAlloc(reinterpret_cast<void*>(aligned), bytes, MEM_RESERVE | MEM_COMMIT,
                                       PAGE_READWRITE))
            return block;
    }
    return nullptr;
}

// NOTE: Windows gives huge pages only to a process holding the right to lock
// pages in memory, which a viewer has no business asking for.
void AdviseLargeBlock(void*, size_t) noexcept {}

void ReleaseLargeBlock(void* block, size_t) noexcept
{
    if (block != nullptr)
        VirtualFree(block, 0, MEM_RELEASE);
}
