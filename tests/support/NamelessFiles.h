#pragma once

#include <string>

// Makes this process, and the programs it starts, see a file system that
// cannot make nameless files: opening one (O_TMPFILE) fails as it does
// there, so a new file takes a name from its start. Meant for a child
// process. Returns why it cannot, or an empty text.
std::string RefuseNamelessFiles();
