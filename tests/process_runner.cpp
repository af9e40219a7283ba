// Running the built program through pipes, with poll so that no side blocks the other.
// SPDX-License-Identifier: BSD-2-Clause
#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

int spawn(const std::vector<std::string>& argv, int in_fd, int out_fd, int err_fd) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const int pid = fork();
    if (pid == 0) {
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        for (int fd = 3; fd < 256; ++fd) {
            close(fd);
        }
        signal(SIGPIPE, SIG_DFL);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

int wait_status(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool read_some(int fd, std::string& into, std::size_t at_most = 65536) {
    char buffer[65536];
    const ssize_t n = read(fd, buffer, std::min(at_most, sizeof buffer));
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    return n < 0 && errno == EINTR;
}

// Writes what the pipe takes of the rest of `input`, and closes the pipe once
// all of it is written or the program will take no more.
void feed_some(int& to_program, short revents, const std::string& input, std::size_t& written) {
    const ssize_t n = (revents & POLLOUT) != 0 ? write(to_program, input.data() + written, input.size() - written) : -1;
    if (n > 0) {
        written += static_cast<std::size_t>(n);
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
        written = input.size();
    }
    if (written == input.size()) {
        close(to_program);
        to_program = -1;
    }
}

// The program's standard output, `ends[1]` for it and `ends[0]` to read.
bool open_output(output_kind kind, int ends[2]) {
    const bool made =
        kind == output_kind::slow_nonblocking_socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0 : pipe(ends) == 0;
    return made && (kind == output_kind::pipe || fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK) == 0);
}

// Reads what the program has written, a little at a time and with a pause
// after it where the reader is to be slow.
bool read_output(output_kind kind, int fd, std::string& into) {
    if (kind == output_kind::pipe) {
        return read_some(fd, into);
    }
    const bool more = read_some(fd, into, 4096);
    usleep(1'000);
    return more;
}

}  // namespace

program_result run_program(const std::vector<std::string>& argv, const std::string& input,
                           std::chrono::milliseconds time_limit, output_kind output) {
    signal(SIGPIPE, SIG_IGN);
    int in_pipe[2];
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(in_pipe) != 0 || !open_output(output, out_pipe) || pipe(err_pipe) != 0) {
        return {"", "", -1, false};
    }
    const int pid = spawn(argv, in_pipe[0], out_pipe[1], err_pipe[1]);
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);

    program_result result{"", "", -1, false};
    std::size_t written = 0;
    int to_program = in_pipe[1];
    if (input.empty()) {
        close(to_program);
        to_program = -1;
    }
    bool out_open = true;
    bool err_open = true;
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    while (out_open || err_open) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        pollfd fds[3] = {{out_open ? out_pipe[0] : -1, POLLIN, 0},
                         {err_open ? err_pipe[0] : -1, POLLIN, 0},
                         {to_program, POLLOUT, 0}};
        if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents != 0 && !read_output(output, out_pipe[0], result.out)) {
            out_open = false;
        }
        if (fds[1].revents != 0 && !read_some(err_pipe[0], result.err)) {
            err_open = false;
        }
        if (to_program >= 0 && fds[2].revents != 0) {
            feed_some(to_program, fds[2].revents, input, written);
        }
    }
    if (to_program >= 0) {
        close(to_program);
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.exit_status = wait_status(pid);
    return result;
}

live_program start_program(const std::vector<std::string>& argv) {
    signal(SIGPIPE, SIG_IGN);
    int in_pipe[2];
    int out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
        return {-1, -1, -1, ""};
    }
    const int null_fd = open("/dev/null", O_WRONLY);
    const int pid = spawn(argv, in_pipe[0], out_pipe[1], null_fd);
    close(null_fd);
    close(in_pipe[0]);
    close(out_pipe[1]);
    return {pid, in_pipe[1], out_pipe[0], ""};
}

bool wait_for_output(live_program& program, const std::string& tail, std::chrono::milliseconds patience) {
    for (;;) {
        if (program.out.size() >= tail.size() &&
            program.out.compare(program.out.size() - tail.size(), tail.size(), tail) == 0) {
            return true;
        }
        pollfd fd = {program.from_program, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(patience.count())) <= 0 || !read_some(program.from_program, program.out)) {
            return false;
        }
    }
}

bool wait_for_bytes(live_program& program, std::size_t count, std::chrono::milliseconds patience) {
    while (program.out.size() < count) {
        pollfd fd = {program.from_program, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(patience.count())) <= 0 || !read_some(program.from_program, program.out)) {
            return false;
        }
    }
    return true;
}

void send_input(live_program& program, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(program.to_program, text.data() + written, text.size() - written);
        if (n <= 0) {
            return;
        }
        written += static_cast<std::size_t>(n);
    }
}

void stop_reading(live_program& program) {
    close(program.from_program);
    program.from_program = -1;
}

void kill_program(live_program& program) {
    kill(program.pid, SIGKILL);
    wait_status(program.pid);
    close(program.to_program);
    close(program.from_program);
}

int wait_for_exit(live_program& program, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        int status = 0;
        if (waitpid(program.pid, &status, WNOHANG) == program.pid) {
            close(program.to_program);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(program.pid, SIGKILL);
            wait_status(program.pid);
            close(program.to_program);
            return -1;
        }
        usleep(10'000);
    }
}

int finish_program(live_program& program) {
    close(program.to_program);
    while (read_some(program.from_program, program.out)) {
    }
    close(program.from_program);
    return wait_status(program.pid);
}
