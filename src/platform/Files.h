#pragma once

#include <cstdint>
#include <cstdio>

// The size of the buffer the C library gives a stream of this file, whose
// bytes it hands to the file only when more are waiting than fit in it.
uint64_t StreamBufferBytes(FILE* file);

// The bytes between the stream's position and the end of its file: false
// for a file with no known end (a FIFO, a device) or when either cannot be
// told.
bool BytesLeftInFile(FILE* file, uint64_t& left);
