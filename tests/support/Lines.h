#pragma once

#include <string>

// A printed line from its format with %s for the path, newline included.
inline std::string LineFor(std::string format, const std::string& path)
{
    format.replace(format.find("%s"), 2, path);
    return format + "\n";
}
