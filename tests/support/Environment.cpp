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
