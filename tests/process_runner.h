// Running the built program as a user would: arguments, standard input, and what comes back.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct program_result {
    std::string out;
    std::string err;
    int exit_status;  // as the shell's $? shows it: 128 + the signal's number when one ended it; -1 when timed out
    bool timed_out;
};

// What the program's standard output is, and how it is read.
enum class output_kind : std::uint8_t {
    pipe,
    // Made non-blocking, as a program sharing it may make it, before the
    // program starts or once its first bytes have arrived, and read slowly,
    // so that it is often full.
    slow_nonblocking_pipe,
    slow_nonblocking_socket,
    slow_pipe_made_nonblocking,
    slow_socket_made_nonblocking,
    // A SOCK_SEQPACKET socket, which keeps each write as a record, with a
    // send buffer smaller than the program's writes, read a record at a time.
    small_record_socket,
    // A pseudo-terminal's master side, read at its terminal side (raw, so
    // that what arrives is what was written).
    pty_master,
};

// What the program's standard input is.
enum class input_kind : std::uint8_t {
    pipe,
    // Non-blocking, as a program sharing it may leave it: a pipe, and a
    // terminal (the terminal side of a raw pseudo-terminal, written to at
    // its master side).
    nonblocking_pipe,
    nonblocking_terminal,
};

// Runs `argv` (argv[0] is the program, looked up on PATH if it has no slash)
// with `input` on standard input, closed after it, and collects standard
// output and standard error; kills it once it has run for `time_limit`.
program_result run_program(const std::vector<std::string>& argv, const std::string& input,
                           std::chrono::milliseconds time_limit, output_kind output = output_kind::pipe);

// A program with its standard input and output on pipes, for a conversation.
struct live_program {
    int pid;
    int to_program;
    int from_program;
    std::string out;  // everything read from it so far
};

live_program start_program(const std::vector<std::string>& argv, input_kind input = input_kind::pipe);

// Reads until what the program has written ends with `tail`; false when the
// program stops writing for `patience` without getting there.
bool wait_for_output(live_program& program, const std::string& tail, std::chrono::milliseconds patience);

// Reads until the program has written at least `count` bytes; false when it
// stops writing for `patience` first.
bool wait_for_bytes(live_program& program, std::size_t count, std::chrono::milliseconds patience);

void send_input(live_program& program, const std::string& text);

// Closes standard input, reads to the end, and returns the exit status.
int finish_program(live_program& program);

// Stops reading the program's output, as a reader that has had enough does,
// leaving its standard input open.
void stop_reading(live_program& program);

// Kills the program, for a test that has seen what it needs, and waits for it.
void kill_program(live_program& program);

// Waits for the program to end on its own and returns its exit status, as
// program_result's; -1 when it is still running after `patience` (it is then
// killed).
int wait_for_exit(live_program& program, std::chrono::milliseconds patience);

// Whether the program is still running after `patience`, left to run on.
bool still_running_after(live_program& program, std::chrono::milliseconds patience);
