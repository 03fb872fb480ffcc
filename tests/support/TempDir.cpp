#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <system_error>
#if defined(_WIN32)
#include "support/Child.h"

#include <windows.h>
#endif

namespace {

#if defined(_WIN32)
// NOTE: a child of a test on Windows is a copy of the test program that runs
// the test again up to the child's call (ChildWindows.cpp), and must find the
// test's folders where the test made them. So a folder is named by the run
// (the process of the test itself, whose number a copy is given in
// kTestRunVariable) and the folder's place among the test's folders; a copy
// takes the folder as it is and leaves it to the test to remove.
bool InCopy()
{
    return std::getenv(kTestRunVariable) != nullptr;
}

std::string FolderName()
{
    static CTestPlaces folders;
    const char* run = std::getenv(kTestRunVariable);
    return "tga-test-" + (run != nullptr ? std::string(run) : std::to_string(GetCurrentProcessId())) + "-" +
           std::to_string(std::hash<std::string>()(folders.Next()));
}
#else
bool InCopy()
{
    return false;
}

// A name nobody else has: making a folder fails when it exists.
std::string FolderName()
{
    static std::mt19937_64 names{std::random_device{}()};
    return "tga-test-" + std::to_string(names());
}
#endif

}  // namespace

TempDir::TempDir()
{
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / FolderName();
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error) || (InCopy() && std::filesystem::is_directory(candidate))) {
            path = candidate.string();
            return;
        }
    }
    std::abort();
}

TempDir::~TempDir()
{
    if (InCopy())
        return;
    std::error_code ignored;
    // A test may have made the folder read-only.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path, ignored);
}
