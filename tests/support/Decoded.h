#pragma once

#include "core/Color.h"
#include "support/Failure.h"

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

// Loads a file that may be refused; returns what the load printed and its
// status (1 for a refusal).
RunResult LoadCatching(const std::string& path);
