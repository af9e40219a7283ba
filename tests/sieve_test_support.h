// Helpers for tests that look at what the program prints.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// A stream whose bytes the test can read back afterwards.
class captured_output {
  public:
    captured_output() : stream_(open_memstream(&data_, &size_)) {}
    captured_output(const captured_output&) = delete;
    captured_output& operator=(const captured_output&) = delete;
    ~captured_output() {
        std::fclose(stream_);
        std::free(data_);
    }
    std::FILE* get() { return stream_; }
    std::string text() {
        std::fflush(stream_);
        return {data_, size_};
    }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_;
};

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using stream_handle = std::unique_ptr<std::FILE, file_closer>;

inline stream_handle null_output() { return stream_handle(std::fopen("/dev/null", "w")); }

// A stream that reads the given bytes.
inline stream_handle input_of(const std::string& bytes) {
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fseek(f, 0, SEEK_SET);
    return stream_handle(f);
}

// The whole-second figure of the summary varies from run to run.
inline std::string mask_seconds(const std::string& text) {
    const std::string before = " found in ";
    const std::string after = " secs.";
    std::string masked;
    std::size_t from = 0;
    for (std::size_t at = text.find(before); at != std::string::npos; at = text.find(before, from)) {
        const std::size_t digits = at + before.size();
        std::size_t end = digits;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        masked.append(text, from, digits - from);
        if (end > digits && text.compare(end, after.size(), after) == 0) {
            masked += "N";
        } else {
            masked.append(text, digits, end - digits);
        }
        from = end;
    }
    return masked.append(text, from);
}

// The first `lines` progress lines, for the counts 2000, 4000, ...
inline std::string expected_progress(std::uint32_t lines) {
    std::string text;
    for (std::uint32_t i = 1; i <= lines; ++i) {
        text += " " + std::to_string(i * 2'000) + ". prime number\r";
    }
    return text;
}

// The progress lines for the counts 2000, 4000, ... and the summary for `count`.
inline std::string expected_sieve_output(std::uint32_t count, std::uint32_t progress_lines) {
    return expected_progress(progress_lines) + " " + std::to_string(count) +
           " prime numbers found in N secs.\n\nShow prime numbers";
}
