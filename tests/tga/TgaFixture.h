#pragma once

#include "support/Bytes.h"
#include "support/Child.h"
#include "support/Lines.h"
#include "support/TempDir.h"
#include "tga/TGA.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A decoded picture.
struct Picture {
    int32_t width = -1;
    int32_t height = -1;
    std::vector<CColor> pixels;
};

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
    Picture Decode(const Bytes& bytes)
    {
        const std::string path = Put(bytes);
        Picture picture;
        CColor* pixels = gTGA.Load(path.c_str(), picture.width, picture.height);
        picture.pixels.assign(pixels, pixels + static_cast<size_t>(picture.width) * picture.height);
        delete[] pixels;
        return picture;
    }

    // Loads a file in a child process; returns what it printed and its status.
    ChildResult Refuse(const Bytes& bytes)
    {
        const std::string path = Put(bytes);
        return RunInChild([&] {
            int32_t width = 0;
            int32_t height = 0;
            gTGA.Load(path.c_str(), width, height);
        });
    }

    std::string Line(const std::string& format) const { return LineFor(format, dir.Path("image.tga")); }

    TempDir dir;
};

inline const char* const kWrongFormat = "TGA %s : Wrong format";
inline const char* const kReadError = "%s : Error while reading file";
