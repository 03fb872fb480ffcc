#include "platform/KernelText.h"
#include "platform/Headroom.h"

#include <algorithm>

namespace KernelText {

namespace {

// The digits text starts with as a number, saturating at UINT64_MAX, and
// taken off text; nothing without a digit.
std::optional<uint64_t> Digits(std::string_view& text)
{
    uint64_t value = 0;
    size_t used = 0;
    for (; used < text.size() && text[used] >= '0' && text[used] <= '9'; ++used) {
        const uint64_t digit = static_cast<uint64_t>(text[used] - '0');
        // The test comes before the multiplication, so the product cannot wrap: after
        // 1844674407370955161 a digit 5 still gives UINT64_MAX exactly, while 6 saturates. Once
        // there, the value stays there through further digits.
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    text.remove_prefix(used);
    return used == 0 ? std::nullopt : std::optional<uint64_t>(value);
}

// The first line of text, without its newline; text keeps what follows it.
std::string_view NextLine(std::string_view& text)
{
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

// Whether a comma-separated list of names holds name.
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

}  // namespace

std::optional<uint64_t> KeyedNumber(std::string_view text, std::string_view key, uint64_t scale)
{
    while (!text.empty()) {
        std::string_view line = NextLine(text);
        if (line.substr(0, key.size()) != key)
            continue;
        line.remove_prefix(key.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (const std::optional<uint64_t> value = Digits(line))
            return scale != 0 && *value > UINT64_MAX / scale ? UINT64_MAX : *value * scale;
    }
    return std::nullopt;
}

std::optional<uint64_t> WholeNumber(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    const std::optional<uint64_t> value = Digits(text);
    // Anything left after the digits voids the number: "12 kB" leaves " kB" and gives nothing.
    return text.empty() ? value : std::nullopt;
}

std::optional<uint64_t> MachineRoom(std::string_view meminfo)
{
    const std::optional<uint64_t> available = KeyedNumber(meminfo, "MemAvailable:", 1024);
    if (!available)
        return std::nullopt;
    const uint64_t swap = KeyedNumber(meminfo, "SwapFree:", 1024).value_or(0);
    return *available + std::min(swap, UINT64_MAX - *available);
}

uint64_t CgroupRoom(uint64_t limit, uint64_t usage, std::string_view stat, std::string_view inactiveKey,
                    std::string_view activeKey)
{
    // File cache is charged as usage, but the kernel gives it up on demand.
    uint64_t cache = 0;
    for (const std::string_view key : {inactiveKey, activeKey})
        cache += std::min(KeyedNumber(stat, key, 1).value_or(0), UINT64_MAX - cache);
    const uint64_t used = usage - std::min(usage, cache);
    return Headroom(limit, used);
}

std::optional<std::string_view> OwnCgroup(std::string_view text, Hierarchy hierarchy)
{
    while (!text.empty()) {
        const std::string_view line = NextLine(text);
        const size_t first = line.find(':');
        // Only the first two colons split the line, so a path with colons of its own stays whole.
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        // V2 matches a line such as "0::/a", V1Memory one such as "4:cpu,memory:/a"; ListHolds
        // compares whole names, never parts of them.
        if (hierarchy == Hierarchy::V2 ? id == "0" && controllers.empty() : ListHolds(controllers, "memory"))
            return line.substr(second + 1);
    }
    return std::nullopt;
}

}  // namespace KernelText
