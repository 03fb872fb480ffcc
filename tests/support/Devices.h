#pragma once

#include <cstdint>
#include <string>

// Failing writes a test makes for itself: on a file of its own, or on a
// device node of its own in its own folder, never on the system's devices.
enum class Device { Null, Zero, Full };

#if !defined(_WIN32)
// Makes a character device at path that acts as the system's null device
// (reads end at once, writes vanish), zero device (reads give zero bytes
// without end) or full device (every write fails for want of space). Needs
// root and a file system that allows devices. Returns why it cannot be
// made, or an empty text.
std::string MakeDevice(const std::string& path, Device kind);

// Makes every later write of this process beyond bytes into a regular file
// fail (RLIMIT_FSIZE). The write also raises SIGXFSZ, left as it is: at its
// default it ends the process, unless the code under test ignores it, as
// the program does before it writes test.tga. Meant for a child process.
void LimitFileSize(uint64_t bytes);
#endif
