#pragma once

// Sets or removes an environment variable of this process, where both the C
// library and SDL see it.
void SetEnvironment(const char* name, const char* value);
void UnsetEnvironment(const char* name);
