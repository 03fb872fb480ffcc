#pragma once

#include <cstddef>
#include <cstdint>

// Blocks for whole pictures. They are aligned to kLargeBlockAlign, the huge
// page size of x86-64 and arm64, and where the system lets a program ask for
// huge pages (Linux), advised for them: a 4096 x 4096 picture then takes 32
// page faults instead of 16384.
constexpr size_t kLargeBlockAlign = size_t(2) << 20;

// value (an address or a size) rounded up to a multiple of kLargeBlockAlign;
// the caller makes sure the sum cannot pass the type's range.
constexpr uintptr_t RoundUpToLargeBlock(uintptr_t value)
{
    return (value + kLargeBlockAlign - 1) & ~(uintptr_t(kLargeBlockAlign) - 1);
}

// A block of bytes (a multiple of kLargeBlockAlign) fresh from the system,
// every byte 0, or null.
//
// NOTE: the system clears each page of fresh memory at its first touch, a
// cost any fresh memory has; a block that must start at 0 needs no pass of
// its own.
void* AllocateLargeBlock(size_t bytes) noexcept;
// Releases a block from AllocateLargeBlock, told its size; null is ignored.
void ReleaseLargeBlock(void* block, size_t bytes) noexcept;

// Advises a block of static storage (aligned to kLargeBlockAlign, a whole
// number of them) for huge pages as AllocateLargeBlock's blocks are, where
// the system lets a program ask; elsewhere nothing is done.
void AdviseLargeBlock(void* block, size_t bytes) noexcept;
