#pragma once

#include "core/Color.h"
#include "support/Child.h"

#include <cstdint>
#include <string>
#include <vector>

// A decoded picture.
struct Picture {
    int32_t width = -1;
    int32_t height = -1;
    std::vector<CColor> pixels;
};

// Loads a file that must be accepted.
Picture LoadPicture(const std::string& path);

// Loads a file in a child process, where a refusal can end the process;
// returns what it printed and its status.
ChildResult LoadInChild(const std::string& path);
