#include "platform/NamelessFile.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int OpenNameless(const char* folder, unsigned mode)
{
    return open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
}

// NOTE: naming a file by its descriptor alone (AT_EMPTY_PATH) takes a
// privilege; the descriptor's entry under /proc takes none.
int NameNameless(int fd, const char* name)
{
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
}

void StartWriteBack(int fd)
{
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}
