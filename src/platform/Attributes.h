#pragma once

// The extended attributes of a file: its access and default ACLs
// (system.posix_acl_*), user.*, security.* and, for a process that may read
// them, trusted.* attributes.

// Gives the new file fd every extended attribute the file at path has, and
// takes away those it has that the file at path has not (an ACL it took
// from its folder's default one); path names no link. False when one cannot
// be read, set or taken away.
bool CopyAttributes(const char* path, int fd);
