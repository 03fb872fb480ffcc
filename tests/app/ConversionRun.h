#pragma once

#include "support/Child.h"
#include "support/TempDir.h"

#include <functional>
#include <regex>
#include <string>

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
