#include "tga/TGA.h"

#include "core/Exit.h"
#include "file/FileIO.h"

#include <cstdio>

CTGA gTGA;

void CTGA::Error(const char* message, FileHandle* handle)
{
    std::printf("TGA %s : %s\n", handle->path, message);
    // An error never finishes a file: a replacement being written is
    // removed and the file it would replace stays as it was.
    gFileIO.Abandon(handle);
    ExitFailure();
}

void CTGA::Error(const char* message, const char* path)
{
    std::printf("TGA %s : %s\n", path, message);
    ExitFailure();
}
