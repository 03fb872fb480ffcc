#pragma once

// Makes this process, and every program it starts, find nameless new files
// (O_TMPFILE) refused as on a file system that has none, so that a new file
// takes the path of one made under a temporary name. Meant for a child
// process. False, with nothing changed, where the system cannot be made to.
bool RefuseNamelessFiles();
