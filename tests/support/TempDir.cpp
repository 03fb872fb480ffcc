/*
 * Makes a randomly named folder for each TempDir and removes it with the object; Listing reads
 * back a folder's names.
 */
#include "support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

namespace {

// A name nobody else has: making a folder fails when it exists.
std::string FolderName()
{
    // Seeded once per process, so each later call draws the next number.
    static std::mt19937_64 names{std::random_device{}()};
    return "tga-test-" + std::to_string(names());
}

}  // namespace

TempDir::TempDir()
{
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / FolderName();
        std::error_code error;
        // False means the name is taken or the call failed; both lead to another name, up to 100
        // tries.
        if (std::filesystem::create_directory(candidate, error)) {
            path = candidate.string();
            return;
        }
    }
    std::abort();
}

TempDir::~TempDir()
{
    // With an error code these calls report failure instead of throwing out of the destructor.
    std::error_code ignored;
    // A test may have made the folder read-only.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order.
    std::sort(names.begin(), names.end());
    return names;
}
