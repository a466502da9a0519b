// Forked children for tests of what processes share. The child runs a body
// and leaves with _exit, so nothing of the test framework runs twice.
#pragma once

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <functional>

// Forks; the child runs body and exits with its result (0 = success).
inline pid_t startChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

// The child's exit status, or 128 + the signal that ended it.
inline int waitChild(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// A pipe through which a child tells its parent that it has reached a point.
class ChildSignal {
public:
    ChildSignal() {
        if (pipe(fds) != 0) fds[0] = fds[1] = -1;
    }
    ~ChildSignal() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void notify() {
        char c = 1;
        if (::write(fds[1], &c, 1) != 1) _exit(99);
    }
    bool await() {
        char c;
        return ::read(fds[0], &c, 1) == 1;
    }

private:
    int fds[2];
};
