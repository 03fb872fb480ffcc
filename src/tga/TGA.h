#pragma once

#include "core/Color.h"
#include "core/ColorArrays.h"

#include <cstdint>

// Types of the codec's private steps, known here by name only.
struct FileHandle;
struct TGAHeader;
class CPixelConverter;

// The TGA codec. Loads every accepted variant into a colour array (see
// core/Color.h) and saves colour arrays as 32-bit true-colour files, raw or
// run-length encoded, rows bottom to top. It reaches files only through
// gFileIO; a file it cannot accept ends the process with
// "TGA <path> : Wrong format" and status 1.
class CTGA {
public:
    // Decodes the file at path. Returns a colour array of width x height,
    // top row first, that the caller owns and releases with
    // ReleaseColorArray (core/ColorArrays.h), told width x height; stores
    // the dimensions into width and height. Returns only on success.
    CColor* Load(const char* path, int32_t& width, int32_t& height);
    // Writes a width x height colour array as a 32-bit TGA file, run-length
    // encoded when rle is set. The new file replaces any file at path only
    // once it is whole: a failure leaves that file as it was, but for one
    // written in place (CFileIO::OpenReplacing says where). A width or
    // height outside 0 to 65535, which the file cannot hold, ends the process
    // with "TGA <path> : Wrong size" before anything is written.
    void Save(const char* path, int32_t width, int32_t height, const CColor* pixels, bool rle);

private:
    // NOTE: the header tests read headers alone, with no picture behind
    // them, and end a file the codec holds open with an error.
    friend class HeaderTest;

    // Reads and validates the 18 header bytes into header; returns only when
    // they are accepted, with the stream on the first byte of the image ID.
    void ReadHeader(FileHandle* handle, TGAHeader& header);
    // Prints "TGA <path> : <message>", abandons the file and exits.
    [[noreturn]] void Error(const char* message, FileHandle* handle);
    // The same for a file that is not open: prints the line and exits.
    [[noreturn]] void Error(const char* message, const char* path);

    // Returns the colour map of a colour-mapped image, or no array (after
    // skipping any map) for the other kinds.
    CColorArray ReadColorMap(FileHandle* handle, const TGAHeader& header);
    // Returns the decoded colour array.
    CColorArray ReadPixels(FileHandle* handle, const TGAHeader& header, const CColor* colorMap);
    // Reads raw pixel values, row after row, into their places in pixels;
    // returns whether any selected no entry of the colour map.
    bool ReadRaw(FileHandle* handle, const TGAHeader& header, CColor* pixels, const CPixelConverter& converter);
    // Unpacks run-length packets covering every pixel of the image into
    // their places in the picture, in bands of packets on the worker
    // threads; returns the same.
    bool ReadRLE(FileHandle* handle, const TGAHeader& header, CColor* pixels, const CPixelConverter& converter);

    void WriteHeader(FileHandle* handle, int32_t width, int32_t height, bool rle);
    // Writes every row as run-length packets that never leave their row,
    // bottom row first.
    void WriteRLE(FileHandle* handle, int32_t width, int32_t height, const CColor* pixels);
    // Writes every row as raw pixels, bottom row first.
    void WriteRaw(FileHandle* handle, int32_t width, int32_t height, const CColor* pixels);
};

// The one codec of the process.
extern CTGA gTGA;
