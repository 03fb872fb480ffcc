/*
 * Builds TGA files in memory and moves whole files between disk and byte vectors. A caller fills
 * in the header fields, TgaFile joins the header bytes and the body, and WriteBytes puts the
 * result on disk.
 */
#include "support/Bytes.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty, the same as one that holds no bytes.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

Bytes HeaderBytes(const TgaFields& f)
{
    auto lo = [](uint16_t v) { return static_cast<uint8_t>(v); };
    auto hi = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
    // Sixteen-bit fields go low byte first whatever the host's own order: a width of 300 (0x012C)
    // becomes 0x2C, 0x01. The four zeros are the image's x and y origin.
    return {f.idLength,         f.colorMapType,         f.imageType,           lo(f.colorMapFirst), hi(f.colorMapFirst),
            lo(f.colorMapLength), hi(f.colorMapLength), f.colorMapEntrySize,   0, 0, 0, 0,
            lo(f.width),        hi(f.width),            lo(f.height),          hi(f.height),        f.pixelDepth,
            f.descriptor};
}

Bytes TgaFile(const TgaFields& fields, const Bytes& body)
{
    const Bytes header = HeaderBytes(fields);
    Bytes file(header.size() + body.size());
    std::copy(header.begin(), header.end(), file.begin());
    std::copy(body.begin(), body.end(), file.begin() + static_cast<std::ptrdiff_t>(header.size()));
    return file;
}

Bytes ColorBytes(const CColor* colours, size_t count)
{
    const auto* first = reinterpret_cast<const uint8_t*>(colours);
    return Bytes(first, first + count * sizeof(CColor));
}
