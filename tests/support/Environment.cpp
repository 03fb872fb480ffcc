#include "support/Environment.h"

#include <cstdlib>
#if defined(_WIN32)
#include <windows.h>
#endif

// NOTE: on Windows the C runtime keeps a copy of the environment beside the
// system's, which SDL reads; both are set.
void SetEnvironment(const char* name, const char* value)
{
#if defined(_WIN32)
    _putenv_s(name, value);
    SetEnvironmentVariableA(name, value);
#else
    setenv(name, value, 1);
#endif
}

void UnsetEnvironment(const char* name)
{
#if defined(_WIN32)
    _putenv_s(name, "");
    SetEnvironmentVariableA(name, nullptr);
#else
    unsetenv(name);
#endif
}

CSavedEnvironment::CSavedEnvironment(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        const char* value = std::getenv(name.c_str());
        saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
}

CSavedEnvironment::~CSavedEnvironment()
{
    for (const auto& [name, value] : saved) {
        if (value)
            SetEnvironment(name.c_str(), value->c_str());
        else
            UnsetEnvironment(name.c_str());
    }
}
