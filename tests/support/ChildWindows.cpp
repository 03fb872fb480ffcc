// The program's runs on Windows, which has no fork: a new process with its
// standard output on a pipe.

#include "support/Child.h"

#include "support/Environment.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <windows.h>
#include <psapi.h>

namespace {

// How a run ended for its time is reported, as SIGALRM would be.
constexpr int kTimedOut = 128 + 14;
// The status of a child that could not be started.
constexpr int kNotStarted = -2;

// A pipe whose ends are not inherited, each made inheritable where the
// child is to hold it.
struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

bool MakePipe(Pipe& pipe, HANDLE Pipe::*childEnd)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&pipe.read, &pipe.write, &inherit, 0))
        return false;
    SetHandleInformation(childEnd == &Pipe::read ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Reads a pipe to its end on a thread of its own.
std::thread Drain(HANDLE readEnd, std::string& into)
{
    return std::thread([readEnd, &into] {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0)
            into.append(chunk, got);
    });
}

// Starts commandLine in folder dir, with standard input an empty pipe and
// standard output and error pipes read to their ends. Waits at most
// timeoutSeconds.
RunResult Spawn(const std::string& commandLine, const char* dir, unsigned timeoutSeconds)
{
    Pipe in, out, err;
    if (!MakePipe(in, &Pipe::read) || !MakePipe(out, &Pipe::write) || !MakePipe(err, &Pipe::write)) {
        ADD_FAILURE() << "no pipe for a child: error " << GetLastError();
        return {kNotStarted, "", 0, ""};
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.read;
    startup.hStdOutput = out.write;
    startup.hStdError = err.write;
    PROCESS_INFORMATION process = {};
    std::string command = commandLine;
    bool started = false;
    // NOTE: a busy machine may refuse a process for a moment.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir, &startup, &process);
        if (!started)
            Sleep(200);
    }
    const DWORD startError = GetLastError();
    for (HANDLE childs : {in.read, in.write, out.write, err.write})
        CloseHandle(childs);
    if (!started) {
        ADD_FAILURE() << "cannot start " << commandLine << ": error " << startError;
        CloseHandle(out.read);
        CloseHandle(err.read);
        return {kNotStarted, "", 0, ""};
    }

    RunResult result{0, "", 0, ""};
    std::thread outReader = Drain(out.read, result.out);
    std::thread errReader = Drain(err.read, result.err);
    if (WaitForSingleObject(process.hProcess, timeoutSeconds * 1000) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, kTimedOut);
        WaitForSingleObject(process.hProcess, INFINITE);
        result.status = kTimedOut;
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        result.status = static_cast<int>(code);
    }
    outReader.join();
    errReader.join();
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    result.peakKiB =
        GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory) ? long(memory.PeakWorkingSetSize / 1024) : 0;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(out.read);
    CloseHandle(err.read);
    return result;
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

RunResult RunProgram(const std::string& binary, const std::string& dir,
                       const std::vector<std::pair<std::string, std::string>>& env, unsigned timeoutSeconds,
                       const std::function<void()>& beforeExec, const std::vector<std::string>& args)
{
    if (beforeExec)
        ADD_FAILURE() << "a child's own set-up before it starts needs fork, which Windows does not have";
    // The child takes this process's environment, changed for the time of
    // the start.
    std::vector<std::string> names;
    for (const auto& setting : env)
        names.push_back(setting.first);
    const CSavedEnvironment saved(names);
    for (const auto& [name, value] : env)
        SetEnvironment(name.c_str(), value.c_str());
    std::string command = Quoted(binary);
    for (const std::string& arg : args)
        command += " " + Quoted(arg);
    RunResult result = Spawn(command, dir.c_str(), timeoutSeconds);
    result.out = TextLines(result.out);
    return result;
}
