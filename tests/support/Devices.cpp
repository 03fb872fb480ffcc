/*
 * Sets up failing writes for tests outside Windows: a device node, made and then probed with an
 * open, and a file size limit on the calling process.
 */
#include "support/Devices.h"

#if !defined(_WIN32)
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

std::string MakeDevice(const std::string& path, Device kind)
{
#if !defined(__linux__)
    static_cast<void>(path);
    static_cast<void>(kind);
    return "the numbers of the null, zero and full devices are Linux's";
#else
    if (geteuid() != 0)
        return "only root may make a device";
    // Major 1 with minor 3, 5 or 7, so Device::Full gives 1:7.
    const dev_t number = makedev(1, kind == Device::Null ? 3 : kind == Device::Zero ? 5 : 7);
    if (mknod(path.c_str(), S_IFCHR | 0600, number) != 0)
        return std::string("cannot make a device: ") + std::strerror(errno);
    // A file system mounted without devices refuses to open it.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        // The text is built before unlink, which may change errno; the unlink then leaves no
        // unusable node at path.
        const std::string why = std::string("cannot open a device made in ") + path + ": " + std::strerror(errno);
        unlink(path.c_str());
        return why;
    }
    close(fd);
    return "";
#endif
}

void LimitFileSize(uint64_t bytes)
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        std::_Exit(125);
    // Only the soft limit changes; a value above the hard limit makes setrlimit fail, which ends
    // the process with status 125.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        std::_Exit(125);
}
#endif
