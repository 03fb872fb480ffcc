#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Parsers of the text files Linux describes a process's memory in, as pure
// functions of the text, so that they can be tried on canned text. None
// allocates: they run when memory may be short.
namespace KernelText {

// The longest path the kernel names or opens, terminating NUL included.
constexpr size_t kMaxPath = 4096;

// The number after key on the first line of text that starts with key and
// a number (the key includes its separator, as "MemAvailable:" or
// "inactive_file "), times scale, at most UINT64_MAX; nothing when no line
// does.
std::optional<uint64_t> KeyedNumber(std::string_view text, std::string_view key, uint64_t scale);

// A file that holds one number ("536870912\n"); nothing for "max" or
// anything else.
std::optional<uint64_t> WholeNumber(std::string_view text);

// What the machine can still give a process: MemAvailable plus SwapFree from
// the text of /proc/meminfo; nothing without MemAvailable.
std::optional<uint64_t> MachineRoom(std::string_view meminfo);

// The room one cgroup leaves: its limit less its usage, the reclaimable file
// cache that memory.stat gives under the two keys counted back as free.
uint64_t CgroupRoom(uint64_t limit, uint64_t usage, std::string_view stat, std::string_view inactiveKey,
                    std::string_view activeKey);

// Which cgroup hierarchy is meant: v2's unified one, or v1's with the
// memory controller.
enum class Hierarchy { V2, V1Memory };

// The process's path in the hierarchy, from the first line of the text of
// /proc/self/cgroup ("id:controllers:path") that is of that hierarchy;
// nothing when none is.
std::optional<std::string_view> OwnCgroup(std::string_view text, Hierarchy hierarchy);

}  // namespace KernelText
