// Helpers for tests that look at what the program prints.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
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
using file_handle = std::unique_ptr<std::FILE, file_closer>;

inline file_handle null_output() { return file_handle(std::fopen("/dev/null", "w")); }

// A stream that reads the given bytes.
inline file_handle input_of(const std::string& bytes) {
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return file_handle(f);
}

// The whole-second figure of the summary varies from run to run.
inline std::string mask_seconds(const std::string& text) {
    static const std::regex seconds(" found in [0-9]+ secs\\.");
    return std::regex_replace(text, seconds, " found in N secs.");
}

// The progress lines for the counts 2000, 4000, ... and the summary for `count`.
inline std::string expected_sieve_output(std::uint32_t count, std::uint32_t progress_lines) {
    std::string text;
    for (std::uint32_t i = 1; i <= progress_lines; ++i) {
        text += " " + std::to_string(i * 2'000) + ". prime number\r";
    }
    return text + " " + std::to_string(count) + " prime numbers found in N secs.\n\nShow prime numbers";
}
