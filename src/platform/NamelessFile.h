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
