/*
 * Runs a function or a whole program in a forked child and collects its output, status and peak
 * memory. RunProgram is a body for RunInChild that prepares the child and then replaces it with
 * the program.
 */
#include "support/Child.h"

#include "support/Failure.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

RunResult RunInChild(const std::function<void()>& body)
{
    // Text still buffered here would be copied by the fork and come out again in the child's
    // captured output.
    std::fflush(stdout);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        std::abort();
    const pid_t pid = fork();
    if (pid < 0)
        std::abort();
    if (pid == 0) {
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[1]);
        const int status = FailureStatus(body);
        std::fflush(stdout);
        _exit(status);
    }
    // The read below ends only when no write end is open, this one included. Reading comes before
    // waiting, since a child that fills the pipe would otherwise block for ever.
    close(pipeEnds[1]);
    std::string out;
    char chunk[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], chunk, sizeof chunk)) > 0)
        out.append(chunk, static_cast<size_t>(got));
    close(pipeEnds[0]);
    int wstatus = 0;
    struct rusage usage {};
    wait4(pid, &wstatus, 0, &usage);
    const int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return {status, out, usage.ru_maxrss};
}

RunResult RunProgram(const std::string& binary, const std::string& dir,
                       const std::vector<std::pair<std::string, std::string>>& env, unsigned timeoutSeconds,
                       const std::function<void()>& beforeExec, const std::vector<std::string>& args)
{
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return RunInChild([&] {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDERR_FILENO);
        // A pending alarm outlives execv, so it times the program itself.
        alarm(timeoutSeconds);
        if (beforeExec)
            beforeExec();
        execv(binary.c_str(), argv.data());
        _exit(127);
    });
}
