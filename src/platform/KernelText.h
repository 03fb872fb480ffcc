#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Parsers of the text files Linux describes a process's memory in, as pure
// functions and scanners fed the text in pieces of any size, so that they
// can be tried on canned text. None allocates: they run when memory may be
// short.
namespace KernelText {

// The longest path the kernel names or opens, terminating NUL included.
constexpr size_t kMaxPath = 4096;

// The number after key at the start of line (the key includes its
// separator, as "MemAvailable:" or "inactive_file "), times scale, at most
// UINT64_MAX; nothing when the line has another key or no number there.
std::optional<uint64_t> KeyedNumber(std::string_view line, std::string_view key, uint64_t scale);

// A file that holds one number ("536870912\n"); nothing for "max" or
// anything else.
std::optional<uint64_t> WholeNumber(std::string_view text);

// Which cgroup hierarchy is meant: v2's unified one, or v1's with the
// memory controller.
enum class Hierarchy { V2, V1Memory };

// The process's path in the hierarchy, from one line of /proc/self/cgroup
// ("id:controllers:path"); nothing when the line is of another hierarchy.
std::optional<std::string_view> OwnCgroup(std::string_view line, Hierarchy hierarchy);

// Whether a comma-separated list of names holds name.
bool ListHolds(std::string_view list, std::string_view name);

// Splits text fed in pieces into lines, handed to visit(line) without their
// newline. A line longer than kMaxLine is passed over: no line of the files
// read this way can be (paths in /proc/self/cgroup are shorter than
// kMaxPath, and the rest are short keyed numbers).
class CLineSplitter {
public:
    static constexpr size_t kMaxLine = kMaxPath + 1024;

    template <typename Visit>
    void Feed(std::string_view piece, Visit&& visit)
    {
        for (const char c : piece) {
            if (c != '\n') {
                if (length < kMaxLine)
                    line[length] = c;
                ++length;
                continue;
            }
            End(visit);
        }
    }

    // The end of the text, which finishes a last line without its newline.
    template <typename Visit>
    void End(Visit&& visit)
    {
        if (length > 0 && length <= kMaxLine)
            visit(std::string_view(line, length));
        length = 0;
    }

private:
    char line[kMaxLine];
    size_t length = 0;
};

// A mount of a cgroup hierarchy: where it is mounted, and the path of the
// hierarchy it shows there (a container may see only its own part).
struct CgroupMount {
    bool found = false;
    char point[kMaxPath] = {};
    char root[kMaxPath] = {};
};

// Finds the mounts of both hierarchies in /proc/self/mountinfo, fed in
// pieces of any size. Each line reads
//   id parent major:minor root point options [optional fields] - type source super-options
// with space, tab, newline and backslash in paths written as \ooo. Lines may
// be of any length (overlay mounts list many folders); a path too long to
// open (kMaxPath or more) makes its line unusable. The first mount of each
// hierarchy counts.
class CMountScanner {
public:
    void Feed(std::string_view piece);
    // The end of the text, which finishes a last line without its newline.
    void End();

    const CgroupMount& Mount(Hierarchy hierarchy) const { return hierarchy == Hierarchy::V2 ? v2 : v1Memory; }

private:
    // Bytes of a path field, unescaped; fits is false once it is too long.
    struct Path {
        char text[kMaxPath];
        size_t length = 0;
        bool fits = true;
        void Put(char c);
    };

    void Take(char c);
    void EndField();
    void EndLine();

    CgroupMount v2;
    CgroupMount v1Memory;
    // The line being read: its field number, and after the lone "-" the
    // number of fields since.
    int field = 0;
    int afterDash = -1;
    bool seenInField = false;
    bool fieldIsDash = true;
    // \ooo escapes: digits read so far and their value.
    int escapeDigits = -1;
    int escapeValue = 0;
    Path root;
    Path point;
    // The type, and whether a name of the super-options is "memory", read
    // name by name.
    char type[8];
    size_t typeLength = 0;
    char name[8];
    size_t nameLength = 0;
    bool namesMemory = false;
};

}  // namespace KernelText
