#include "platform/KernelText.h"

#include <cstring>

namespace KernelText {

namespace {

// Digits from the start of text as a number, saturating at UINT64_MAX;
// nothing without a digit. used is the count of digits.
std::optional<uint64_t> Digits(std::string_view text, size_t& used)
{
    uint64_t value = 0;
    used = 0;
    for (; used < text.size() && text[used] >= '0' && text[used] <= '9'; ++used) {
        const uint64_t digit = static_cast<uint64_t>(text[used] - '0');
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    if (used == 0)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<uint64_t> KeyedNumber(std::string_view line, std::string_view key, uint64_t scale)
{
    if (line.substr(0, key.size()) != key)
        return std::nullopt;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    size_t used = 0;
    const std::optional<uint64_t> value = Digits(line, used);
    if (!value)
        return std::nullopt;
    return scale != 0 && *value > UINT64_MAX / scale ? UINT64_MAX : *value * scale;
}

std::optional<uint64_t> WholeNumber(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    size_t used = 0;
    const std::optional<uint64_t> value = Digits(text, used);
    if (!value || used != text.size())
        return std::nullopt;
    return value;
}

bool ListHolds(std::string_view list, std::string_view name)
{
    while (true) {
        const size_t comma = list.find(',');
        if (list.substr(0, comma) == name)
            return true;
        if (comma == std::string_view::npos)
            return false;
        list.remove_prefix(comma + 1);
    }
}

std::optional<std::string_view> OwnCgroup(std::string_view line, Hierarchy hierarchy)
{
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const bool match = hierarchy == Hierarchy::V2 ? id == "0" && controllers.empty() : ListHolds(controllers, "memory");
    if (!match)
        return std::nullopt;
    return line.substr(second + 1);
}

void CMountScanner::Path::Put(char c)
{
    if (length + 1 >= kMaxPath)
        fits = false;
    else
        text[length++] = c;
}

void CMountScanner::Feed(std::string_view piece)
{
    for (const char c : piece)
        Take(c);
}

void CMountScanner::End()
{
    if (field > 0 || seenInField)
        Take('\n');
}

void CMountScanner::Take(char c)
{
    if (c == '\n') {
        EndField();
        EndLine();
        return;
    }
    if (c == ' ') {
        EndField();
        return;
    }
    fieldIsDash = fieldIsDash && c == '-' && !seenInField;
    seenInField = true;
    if (field == 3 || field == 4) {
        Path& path = field == 3 ? root : point;
        if (escapeDigits < 0 && c == '\\') {
            escapeDigits = 0;
            escapeValue = 0;
        } else if (escapeDigits >= 0 && c >= '0' && c <= '7') {
            escapeValue = escapeValue * 8 + (c - '0');
            if (++escapeDigits == 3) {
                path.Put(static_cast<char>(escapeValue));
                escapeDigits = -1;
            }
        } else {
            escapeDigits = -1;
            path.Put(c);
        }
    } else if (afterDash == 0) {
        if (typeLength < sizeof type)
            type[typeLength] = c;
        ++typeLength;
    } else if (afterDash == 2) {
        if (c == ',') {
            namesMemory = namesMemory || std::string_view(name, nameLength) == "memory";
            nameLength = 0;
        } else if (nameLength < sizeof name) {
            name[nameLength++] = c;
        } else {
            nameLength = sizeof name;  // longer than any name looked for
        }
    }
}

void CMountScanner::EndField()
{
    if (afterDash == 2)
        namesMemory = namesMemory || std::string_view(name, nameLength) == "memory";
    if (afterDash >= 0)
        ++afterDash;
    // The options come first, at field 5; the lone "-" ends the optional
    // fields after them.
    else if (field >= 6 && fieldIsDash && seenInField)
        afterDash = 0;
    ++field;
    fieldIsDash = true;
    seenInField = false;
    escapeDigits = -1;
}

void CMountScanner::EndLine()
{
    const std::string_view fsType(type, typeLength <= sizeof type ? typeLength : 0);
    CgroupMount* mount = nullptr;
    if (fsType == "cgroup2")
        mount = &v2;
    else if (fsType == "cgroup" && namesMemory)
        mount = &v1Memory;
    if (mount != nullptr && !mount->found && afterDash >= 3 && root.fits && point.fits && root.length > 0 &&
        point.length > 0) {
        std::memcpy(mount->root, root.text, root.length);
        mount->root[root.length] = '\0';
        std::memcpy(mount->point, point.text, point.length);
        mount->point[point.length] = '\0';
        mount->found = true;
    }
    field = 0;
    afterDash = -1;
    fieldIsDash = true;
    seenInField = false;
    escapeDigits = -1;
    root.length = 0;
    root.fits = true;
    point.length = 0;
    point.fits = true;
    typeLength = 0;
    nameLength = 0;
    namesMemory = false;
}

}  // namespace KernelText
