#pragma once

#include "TgaFiles.h"
#include "file/FileIO.h"
#include "support/Failure.h"
#include "support/Decoded.h"
#include "support/Lines.h"
#include "support/TempDir.h"
#include "tga/TGA.h"
#include "tga/TGAHeader.h"

#include <gtest/gtest.h>

#include <string>

// Writes TGA bytes into a temporary folder and loads them back.
class TgaFixture : public ::testing::Test {
protected:
    std::string Put(const Bytes& bytes, const std::string& name = "image.tga")
    {
        const std::string path = dir.Path(name);
        WriteBytes(path, bytes);
        return path;
    }

    // Loads a file that must be accepted.
    Picture Decode(const Bytes& bytes) { return LoadPicture(Put(bytes)); }

    // Loads a file that may be refused; returns what it printed and its status.
    RunResult Refuse(const Bytes& bytes) { return LoadCatching(Put(bytes)); }

    std::string Line(const std::string& format) const { return LineFor(format, dir.Path("image.tga")); }

    TempDir dir;
};

// Whole expected lines, with %s for the path (see support/Lines.h).
inline const char* const kWrongFormatLine = "TGA %s : Wrong format";
inline const char* const kReadErrorLine = "%s : Error while reading file";
