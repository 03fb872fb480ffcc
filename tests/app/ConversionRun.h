#pragma once

#include "support/Child.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>
#include <utility>
#if !defined(_WIN32)
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

// Runs the program in dir with SDL pointed at a video driver that does not
// exist, so that a run which converted its picture stops at the first SDL
// call with one line instead of opening a window.
inline RunResult RunConversion(const TempDir& dir, unsigned timeoutSeconds = 60,
                               const std::function<void()>& beforeExec = {})
{
    return RunProgram(TGA_READER_BIN, dir.Path(), {{"SDL_VIDEODRIVER", "tga-test-no-such-driver"}}, timeoutSeconds,
                      beforeExec);
}

// Whether out is exactly one line refusing image2.tga: the file layer's or
// the codec's.
inline bool IsRefusalLine(const std::string& out)
{
    static const std::regex line("image2\\.tga : Error while (opening|reading|seeking|telling|closing) file\n"
                                 "|TGA image2\\.tga : (Wrong format|Out of memory)\n");
    return std::regex_match(out, line);
}

// Whether out is exactly one line in any of the program's failure formats:
// a refusal of image2.tga, a failure with test.tga, or one of the display.
inline bool IsOneFailureLine(const std::string& out)
{
    static const std::regex line("(test\\.tga : Error while (opening|reading|seeking|telling|writing|closing) file"
                                 "|TGA test\\.tga : (Wrong format|Out of memory)"
                                 "|Error in (CSDL::[A-Za-z]+|CScreen::CreateBuffer) : [^\n]+)\n");
    return IsRefusalLine(out) || std::regex_match(out, line);
}

// Whether out is the one line of such a run: SDL's refusal with its text.
inline bool IsConvertedLine(const std::string& out)
{
    static const std::regex line("Error in CSDL::Init : [^\n]+\n");
    return std::regex_match(out, line);
}

// Writes text into the file at path (a setting of the kernel's, say); false
// when the write is refused.
inline bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

#if !defined(_WIN32)
// The user root runs the program as where who runs it matters.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Whether a user without rights of its own can reach path: every folder on
// the way lets others through.
inline bool OpenToOthers(const std::filesystem::path& path)
{
    for (std::filesystem::path at = std::filesystem::absolute(path); !at.empty(); at = at.parent_path()) {
        struct stat status;
        if (stat(at.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0)
            return false;
        if (at == at.root_path())
            return true;
    }
    return true;
}

// A copy of the program in a folder anyone may enter: the build's own may
// sit in a folder only its owner may (a clone in mktemp -d).
inline const std::string& ProgramForAnyone()
{
    static const TempDir folder;
    static const std::string path = [] {
        const std::string copy = folder.Path("tga-reader");
        std::filesystem::copy_file(TGA_READER_BIN, copy);
        chmod(folder.Path().c_str(), 0755);
        chmod(copy.c_str(), 0755);
        return copy;
    }();
    return path;
}

// Runs the conversion in folder as RunConversion does, with extra
// environment settings (NAME, value), and where this is root as nobody,
// with no supplementary groups, from ProgramForAnyone; beforeExec, when
// given, runs in the child once its user is set.
inline RunResult RunConversionAsNobody(const std::string& folder,
                                       std::vector<std::pair<std::string, std::string>> env = {},
                                       const std::function<void()>& beforeExec = {})
{
    env.emplace_back("SDL_VIDEODRIVER", "tga-test-no-such-driver");
    if (geteuid() != 0)
        return RunProgram(TGA_READER_BIN, folder, env, 60, beforeExec);
    return RunProgram(ProgramForAnyone(), folder, env, 60, [beforeExec] {
        if (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0)
            _exit(125);
        if (beforeExec)
            beforeExec();
    });
}
#endif
