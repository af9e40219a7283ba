// Running the built program through pipes, with poll so that no side blocks the other.
// SPDX-License-Identifier: BSD-2-Clause
#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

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

// The exit status as the shell's $? shows it.
int shell_status(int status) { return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status); }

int wait_status(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return shell_status(status);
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
    if (to_program < 0 || revents == 0) {
        return;
    }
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

bool set_nonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool is_socket(output_kind kind) {
    return kind == output_kind::slow_nonblocking_socket || kind == output_kind::slow_socket_made_nonblocking;
}

// Whether the program's end is made non-blocking once its first bytes are read.
bool made_nonblocking_mid_run(output_kind kind) {
    return kind == output_kind::slow_pipe_made_nonblocking || kind == output_kind::slow_socket_made_nonblocking;
}

// A pseudo-terminal, `ends[0]` its master side and `ends[1]` its terminal
// side, raw: no echo, and nothing changed on the way through.
bool open_raw_pty(int ends[2]) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return false;
    }
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios settings{};
    if (terminal < 0 || tcgetattr(terminal, &settings) != 0) {
        return false;
    }
    cfmakeraw(&settings);
    ends[0] = master;
    ends[1] = terminal;
    return tcsetattr(terminal, TCSANOW, &settings) == 0;
}

// The program's standard output, `ends[1]` for it and `ends[0]` to read.
bool open_output(output_kind kind, int ends[2]) {
    if (kind == output_kind::pty_master) {
        // The program writes at the master side; what it writes is read at
        // the terminal side.
        int pty[2];
        if (!open_raw_pty(pty)) {
            return false;
        }
        ends[0] = pty[1];
        ends[1] = pty[0];
        return set_nonblocking(ends[0]);
    }
    if (kind == output_kind::small_record_socket) {
        const int send_buffer = 4096;
        return socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) == 0 &&
               setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer) == 0;
    }
    const bool made = is_socket(kind) ? socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0 : pipe(ends) == 0;
    const bool at_start = kind == output_kind::slow_nonblocking_pipe || kind == output_kind::slow_nonblocking_socket;
    return made && (!at_start || set_nonblocking(ends[1]));
}

// Reads what the program has written, a little at a time and with a pause
// after it where the reader is to be slow.
bool read_output(output_kind kind, int fd, std::string& into) {
    if (kind == output_kind::pipe || kind == output_kind::small_record_socket) {
        return read_some(fd, into);
    }
    if (kind == output_kind::pty_master) {
        // Non-blocking: at a terminal, nothing to read is not the end.
        return read_some(fd, into) || errno == EAGAIN;
    }
    const bool more = read_some(fd, into, 4096);
    usleep(1'000);
    return more;
}

// All that is left at a pseudo-terminal's terminal side: what the program
// wrote last reaches it a moment after the write.
void drain(int fd, std::string& into) {
    for (;;) {
        pollfd ready = {fd, POLLIN, 0};
        if (poll(&ready, 1, 200) <= 0 || !read_some(fd, into)) {
            return;
        }
    }
}

void close_end(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Once the first bytes are in, the program's end is made non-blocking where
// the test asks for that, and closed here.
void make_nonblocking_mid_run(output_kind kind, int& program_end) {
    if (made_nonblocking_mid_run(kind) && program_end >= 0) {
        set_nonblocking(program_end);
        close_end(program_end);
    }
}

// Called when the program has closed its standard error, so has ended. What
// it wrote to a terminal is read to the end here: true where that is so.
bool ended_with_program(output_kind kind, int fd, std::string& into) {
    if (kind != output_kind::pty_master) {
        return false;
    }
    drain(fd, into);
    return true;
}

bool open_ends(output_kind output, int in_pipe[2], int out_pipe[2], int err_pipe[2]) {
    return pipe(in_pipe) == 0 && open_output(output, out_pipe) && pipe(err_pipe) == 0;
}

// The descriptors of a run's exchange: where its output and its errors are
// read, and the program's own end of its output, kept open for a while.
struct program_ends {
    output_kind output;
    int out;
    int err;
    int& program_end;
};

// Feeds `input` to the program and reads what it writes until both its
// outputs are closed: false when `deadline` comes first.
bool exchange_until_closed(const program_ends& ends, int& to_program, const std::string& input,
                           std::chrono::steady_clock::time_point deadline, program_result& result) {
    std::size_t written = 0;
    bool out_open = true;
    bool err_open = true;
    while (out_open || err_open) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd fds[3] = {
            {out_open ? ends.out : -1, POLLIN, 0}, {err_open ? ends.err : -1, POLLIN, 0}, {to_program, POLLOUT, 0}};
        if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            return true;
        }
        if (fds[0].revents != 0) {
            out_open = read_output(ends.output, ends.out, result.out) && out_open;
            make_nonblocking_mid_run(ends.output, ends.program_end);
        }
        if (fds[1].revents != 0 && !read_some(ends.err, result.err)) {
            err_open = false;
            out_open = out_open && !ended_with_program(ends.output, ends.out, result.out);
        }
        feed_some(to_program, fds[2].revents, input, written);
    }
    return true;
}

}  // namespace

program_result run_program(const std::vector<std::string>& argv, const std::string& input,
                           std::chrono::milliseconds time_limit, output_kind output) {
    signal(SIGPIPE, SIG_IGN);
    int in_pipe[2];
    int out_pipe[2];
    int err_pipe[2];
    if (!open_ends(output, in_pipe, out_pipe, err_pipe)) {
        return {"", "", -1, false};
    }
    const int pid = spawn(argv, in_pipe[0], out_pipe[1], err_pipe[1]);
    close(in_pipe[0]);
    close(err_pipe[1]);
    // Kept open: a pseudo-terminal's master to the end, as closing it would
    // hang up the terminal and drop what waits there; the program's end of a
    // pipe or socket until it is made non-blocking, once the first bytes are
    // in. A pipe's is closed at once, so that its end shows.
    int program_end = out_pipe[1];
    if (output != output_kind::pty_master && !made_nonblocking_mid_run(output)) {
        close_end(program_end);
    }
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);

    program_result result{"", "", -1, false};
    int to_program = in_pipe[1];
    if (input.empty()) {
        close_end(to_program);
    }
    const program_ends ends{output, out_pipe[0], err_pipe[0], program_end};
    result.timed_out =
        !exchange_until_closed(ends, to_program, input, std::chrono::steady_clock::now() + time_limit, result);
    if (result.timed_out) {
        kill(pid, SIGKILL);
    }
    for (int* fd : {&to_program, &out_pipe[0], &err_pipe[0], &program_end}) {
        close_end(*fd);
    }
    const int status = wait_status(pid);
    result.exit_status = result.timed_out ? -1 : status;
    return result;
}

live_program start_program(const std::vector<std::string>& argv, input_kind input) {
    signal(SIGPIPE, SIG_IGN);
    // `in_pipe[0]` for the program, `in_pipe[1]` to write to.
    int in_pipe[2];
    int out_pipe[2];
    const bool in_made = input == input_kind::nonblocking_terminal ? open_raw_pty(in_pipe) : pipe(in_pipe) == 0;
    if (input == input_kind::nonblocking_terminal) {
        std::swap(in_pipe[0], in_pipe[1]);
    }
    if (!in_made || (input != input_kind::pipe && !set_nonblocking(in_pipe[0])) || pipe(out_pipe) != 0) {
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
        if (program.out.ends_with(tail)) {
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
            return shell_status(status);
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

bool still_running_after(live_program& program, std::chrono::milliseconds patience) {
    usleep(static_cast<useconds_t>(std::chrono::microseconds(patience).count()));
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

int finish_program(live_program& program) {
    close(program.to_program);
    while (read_some(program.from_program, program.out)) {
    }
    close(program.from_program);
    return wait_status(program.pid);
}
