#pragma once

// A new file with no name in any folder, which gets one only once it is
// written whole: a run that ends before then leaves nothing behind, however
// it ends.

// Opens such a file in folder for writing, with the permission bits mode
// less the umask; -1 where the system or the file system makes none.
int OpenNameless(const char* folder, unsigned mode);
// Links the nameless file open at fd into its folder under the path name;
// -1 with errno set when that fails (EEXIST when a file has that name), 0
// otherwise.
int NameNameless(int fd, const char* name);
// Starts writing the file fd's data to its device, and waits for nothing:
// where moving a file over another starts that itself and waits for it
// (ext4), so that the move, which follows the naming, is then quick.
void StartWriteBack(int fd);
