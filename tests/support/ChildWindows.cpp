// Child processes on Windows, which has no fork: a body runs in a copy of
// the test program started afresh with only the current test, which runs up
// to the same call and then runs that body alone.

#include "support/Child.h"

#include "support/Environment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <thread>
#include <windows.h>
#include <psapi.h>

namespace {

// Set in a copy started for a body: "<suite>.<test>#<index of the call>",
// and the handle its output goes to.
constexpr const char* kChildVariable = "TGA_TEST_CHILD";
constexpr const char* kOutputVariable = "TGA_TEST_CHILD_OUTPUT";
// The status of a copy whose test ended without reaching its call.
constexpr int kCallNotReached = 99;
// How a run ended for its time is reported, as SIGALRM would be.
constexpr int kTimedOut = 128 + 14;
// The status of a child that could not be started.
constexpr int kNotStarted = -2;

}  // namespace

std::string CTestPlaces::Next()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string now = info == nullptr ? "" : std::string(info->test_suite_name()) + "." + info->name();
    if (now != test) {
        test = now;
        places = 0;
    }
    return now + "#" + std::to_string(places++);
}

namespace {

bool gBodyStarted = false;

void EndWithoutTheCall()
{
    if (!gBodyStarted)
        _exit(kCallNotReached);
}

// An environment variable of this process, set for the time of a spawn and
// put back afterwards.
class CScopedVariable {
public:
    CScopedVariable(const std::string& name, const std::string& value) : name(name)
    {
        const char* old = std::getenv(name.c_str());
        had = old != nullptr;
        if (had)
            previous = old;
        SetEnvironment(name.c_str(), value.c_str());
    }
    ~CScopedVariable()
    {
        if (had)
            SetEnvironment(name.c_str(), previous.c_str());
        else
            UnsetEnvironment(name.c_str());
    }
    CScopedVariable(const CScopedVariable&) = delete;
    CScopedVariable& operator=(const CScopedVariable&) = delete;

private:
    std::string name;
    std::string previous;
    bool had = false;
};

// Starts commandLine in folder dir (null: this one), with standard input and
// error on NUL and standard output into a pipe; passOutput also hands the
// pipe's handle to the child in kOutputVariable, with standard output on
// NUL. Waits at most timeoutSeconds.
ChildResult Spawn(const std::string& commandLine, const char* dir, unsigned timeoutSeconds, bool passOutput)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        ADD_FAILURE() << "no pipe for a child: error " << GetLastError();
        return {kNotStarted, "", 0};
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = passOutput ? nul : writeEnd;
    startup.hStdError = nul;
    PROCESS_INFORMATION process = {};
    std::string command = commandLine;
    bool started = false;
    {
        const CScopedVariable output(kOutputVariable,
                                     std::to_string(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(writeEnd))));
        // NOTE: a busy machine may refuse a process for a moment.
        for (int attempt = 0; attempt < 5 && !started; ++attempt) {
            started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir, &startup, &process);
            if (!started)
                Sleep(200);
        }
    }
    CloseHandle(writeEnd);
    CloseHandle(nul);
    if (!started) {
        ADD_FAILURE() << "cannot start " << commandLine << ": error " << GetLastError();
        CloseHandle(readEnd);
        return {kNotStarted, "", 0};
    }

    std::string out;
    std::thread reader([&] {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0)
            out.append(chunk, got);
    });
    int status = 0;
    if (WaitForSingleObject(process.hProcess, timeoutSeconds * 1000) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, kTimedOut);
        WaitForSingleObject(process.hProcess, INFINITE);
        status = kTimedOut;
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        status = static_cast<int>(code);
    }
    reader.join();
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    const long peakKiB =
        GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory) ? long(memory.PeakWorkingSetSize / 1024) : 0;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(readEnd);
    return {status, out, peakKiB};
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// A program's standard output read as text: each CR LF is one newline. A
// newline without its carriage return is shown as such, so that no
// comparison with a whole line can pass.
std::string TextLines(const std::string& out)
{
    std::string lines;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')
            continue;
        if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r'))
            lines += "<newline without carriage return>";
        lines += out[i];
    }
    return lines;
}

}  // namespace

// NOTE: the copy runs the test from its start, so the test must make the
// same calls in the same order each time; the calls before the one meant
// return without running, with status -1. The body's output is written in
// binary mode, as on other systems; a program's own lines are read as text
// by RunProgram.
ChildResult RunInChild(const std::function<void()>& body)
{
    static CTestPlaces calls;
    const std::string call = calls.Next();
    if (const char* wanted = std::getenv(kChildVariable)) {
        if (call != wanted)
            return {-1, "", 0};
        gBodyStarted = true;
        std::fflush(stdout);
        const auto output = reinterpret_cast<HANDLE>(std::strtoull(std::getenv(kOutputVariable), nullptr, 10));
        _dup2(_open_osfhandle(reinterpret_cast<intptr_t>(output), _O_WRONLY | _O_BINARY), 1);
        SetStdHandle(STD_OUTPUT_HANDLE, output);
        body();
        std::fflush(stdout);
        _exit(0);
    }
    // Room for the longest path Windows names.
    static char self[32768];
    GetModuleFileNameA(nullptr, self, sizeof self);
    const std::string test = call.substr(0, call.rfind('#'));
    ChildResult result;
    {
        const CScopedVariable child(kChildVariable, call);
        // The copy finds the test's folders by this run's number (TempDir.cpp).
        const CScopedVariable run(kTestRunVariable, std::to_string(GetCurrentProcessId()));
        result = Spawn(Quoted(self) + " " + Quoted("--gtest_filter=" + test), nullptr, 300, true);
    }
    if (result.status == kCallNotReached)
        ADD_FAILURE() << "the copy of " << test << " ended before its call " << call;
    return result;
}

ChildResult RunProgram(const std::string& binary, const std::string& dir,
                       const std::vector<std::pair<std::string, std::string>>& env, unsigned timeoutSeconds,
                       const std::function<void()>& beforeExec, const std::vector<std::string>& args)
{
    if (beforeExec)
        ADD_FAILURE() << "a child's own set-up before it starts needs fork, which Windows does not have";
    std::vector<std::unique_ptr<CScopedVariable>> settings;
    for (const auto& [name, value] : env)
        settings.push_back(std::make_unique<CScopedVariable>(name, value));
    std::string command = Quoted(binary);
    for (const std::string& arg : args)
        command += " " + Quoted(arg);
    ChildResult result = Spawn(command, dir.c_str(), timeoutSeconds, false);
    result.out = TextLines(result.out);
    return result;
}

namespace {

// A copy started for a body ends with a status of its own when its test
// never reached the call.
const bool gWatching = [] {
    if (std::getenv(kChildVariable) != nullptr)
        std::atexit(EndWithoutTheCall);
    return true;
}();

}  // namespace
