#pragma once

#include "platform/KernelText.h"

#include <cstdint>
#include <string_view>

// The Linux memory check's walk of a cgroup tree, offered to its tests,
// which give it a tree of their own.

// Where one hierarchy is mounted, and the file names of its limit, usage
// and reclaimable file cache.
struct CgroupTree {
    KernelText::Hierarchy hierarchy;
    const char* mount;
    const char* limit;
    const char* usage;
    const char* inactiveFile;
    const char* activeFile;
};

// The least room the process's cgroup in tree and those above it leave, the
// process's cgroup named by cgroups (the text of /proc/self/cgroup);
// UINT64_MAX when none has a limit.
uint64_t CgroupHeadroom(const CgroupTree& tree, std::string_view cgroups);
