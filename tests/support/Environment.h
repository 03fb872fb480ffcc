#pragma once

// Sets or removes an environment variable of this process, where both the C
// library and SDL see it.
void SetEnvironment(const char* name, const char* value);
void UnsetEnvironment(const char* name);

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Puts the named variables back as they were when it was made, when it goes:
// a test that changes the environment of its own process leaves it as found.
class CSavedEnvironment {
public:
    explicit CSavedEnvironment(const std::vector<std::string>& names);
    ~CSavedEnvironment();
    CSavedEnvironment(const CSavedEnvironment&) = delete;
    CSavedEnvironment& operator=(const CSavedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};
