#include "support/Child.h"

#include "support/Failure.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The signals a test sends or a timeout raises: at their default actions
// and unblocked in every child.
constexpr int kChildSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGALRM};

void ResetSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kChildSignals) {
        std::signal(signal, SIG_DFL);
        sigaddset(&set, signal);
    }
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// A pipe whose ends a later exec closes, above the three standard
// descriptors (which this process may have closed); aborts when the system
// has none.
struct Pipe {
    Pipe()
    {
        if (pipe2(ends, O_CLOEXEC) != 0)
            std::abort();
        for (int& end : ends) {
            if (end > STDERR_FILENO)
                continue;
            const int moved = fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            if (moved < 0)
                std::abort();
            close(end);
            end = moved;
        }
    }
    int ends[2];
};

// Reads both descriptors to their ends, into out and err.
void ReadBoth(int outEnd, int errEnd, std::string& out, std::string& err)
{
    struct pollfd fds[2] = {{outEnd, POLLIN, 0}, {errEnd, POLLIN, 0}};
    std::string* into[2] = {&out, &err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::abort();
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            char chunk[4096];
            const ssize_t got = read(fds[k].fd, chunk, sizeof chunk);
            if (got > 0) {
                into[k]->append(chunk, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
    }
}

// Forks a child that runs body with the descriptors and signals every child
// gets; when started is given, calls it in this process once the child has
// exec'd (or ended), and reaps the child only after it returns.
RunResult Run(const std::function<void()>& body, const std::function<void(pid_t)>& started)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const Pipe in, out, err;
    // Closed by the child's exec; only runs that wait for it make one.
    int exec[2] = {-1, -1};
    if (started) {
        const Pipe made;
        exec[0] = made.ends[0];
        exec[1] = made.ends[1];
    }
    const pid_t pid = fork();
    if (pid < 0)
        std::abort();
    if (pid == 0) {
        // dup2 clears the close-on-exec flag of the copies it makes.
        dup2(in.ends[0], STDIN_FILENO);
        dup2(out.ends[1], STDOUT_FILENO);
        dup2(err.ends[1], STDERR_FILENO);
        for (const Pipe* p : {&in, &out, &err}) {
            close(p->ends[0]);
            close(p->ends[1]);
        }
        if (started)
            close(exec[0]);
        ResetSignals();
        const int status = FailureStatus(body);
        std::fflush(stdout);
        _exit(status);
    }
    close(in.ends[0]);
    close(in.ends[1]);
    close(out.ends[1]);
    close(err.ends[1]);
    RunResult result{0, "", 0, ""};
    std::thread watcher;
    if (started) {
        close(exec[1]);
        // The exec closes the child's end: the read returns then, or when
        // the child ends without one.
        char none;
        while (read(exec[0], &none, 1) < 0 && errno == EINTR) {
        }
        close(exec[0]);
        watcher = std::thread([&] { started(pid); });
    }
    ReadBoth(out.ends[0], err.ends[0], result.out, result.err);
    if (watcher.joinable())
        watcher.join();
    int wstatus = 0;
    struct rusage usage {};
    while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.peakKiB = usage.ru_maxrss;
    return result;
}

// The body of a child that becomes the program.
std::function<void()> ExecBody(const std::string& binary, const std::string& dir,
                               const std::vector<std::pair<std::string, std::string>>& env, unsigned timeoutSeconds,
                               const std::function<void()>& beforeExec, std::vector<char*>& argv)
{
    return [&, timeoutSeconds] {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        alarm(timeoutSeconds);
        if (beforeExec)
            beforeExec();
        execv(binary.c_str(), argv.data());
        _exit(127);
    };
}

}  // namespace

RunResult RunInChild(const std::function<void()>& body)
{
    return Run(body, {});
}

RunResult RunProgram(const std::string& binary, const std::string& dir,
                     const std::vector<std::pair<std::string, std::string>>& env, unsigned timeoutSeconds,
                     const std::function<void()>& beforeExec, const std::vector<std::string>& args)
{
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return Run(ExecBody(binary, dir, env, timeoutSeconds, beforeExec, argv), {});
}

RunResult RunProgramWhile(const std::string& binary, const std::string& dir,
                          const std::vector<std::pair<std::string, std::string>>& env, unsigned timeoutSeconds,
                          const std::function<void()>& beforeExec, const std::function<void(pid_t)>& whileRunning)
{
    std::vector<char*> argv{const_cast<char*>(binary.c_str()), nullptr};
    return Run(ExecBody(binary, dir, env, timeoutSeconds, beforeExec, argv), whileRunning);
}
