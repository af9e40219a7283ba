// A large area's listing on several threads: the bytes of one thread, whatever the split, and a stop at a failed write.
// SPDX-License-Identifier: BSD-2-Clause
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cpus.h"
#include "fast_sieve.h"
#include "listing_text.h"
#include "listing_threads.h"
#include "prime_listing.h"
#include "sieve_test_support.h"
#include "trial_division.h"
#include "writer_slice.h"

namespace {

constexpr std::uint32_t LIMIT = 3'000'000;

// One table for every test here.
class ListingOnThreads : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        table_ = sieve_bits_create(LIMIT);
        fast_sieve_fill(table_);
    }
    static void TearDownTestSuite() { sieve_bits_release(table_); }
    static std::string listed(std::uint32_t start, std::uint32_t end, const listing_split& split) {
        captured_output out;
        list_primes(table_, start, end, out.get(), split);
        return out.text();
    }
    static sieve_bits table_;
};
sieve_bits ListingOnThreads::table_{};

// The table bits of the area from `start` up to `end`, as the listing takes them.
listing_area area_of(std::uint32_t start, std::uint32_t end) {
    const std::uint64_t cut = std::min(end, LIMIT);
    return {std::max<std::uint64_t>(start, 3) >> 1, cut >> 1, start <= 2 && 2 < cut};
}

// Small stretches and slots, so that an area of the small table is many
// stretches, and a slot of one word's room, whose text stops before almost
// every stretch's end and is finished by its writer once it is due; and text handed
// over in writes that cut numbers and lines in two, the rest of an overfull
// stretch's too. Every area that spans
// two stretches or more is formatted on threads; the others fit in one, and
// are left to the calling thread. An area that ends one bit into a stretch
// needs that stretch too.
TEST_F(ListingOnThreads, GivesTheBytesOfOneThread) {
    const listing_split splits[] = {
        {.threads = 2, .stretch_bits = 64, .slot_bytes = WORD_ROOM, .least_bits = 1},
        {.threads = 3, .stretch_bits = 128, .slot_bytes = 4096, .least_bits = 1},
        {.threads = 8, .stretch_bits = 4096, .slot_bytes = 1U << 16, .least_bits = 1},
        {.threads = 40, .stretch_bits = 1U << 14, .slot_bytes = 1U << 17, .least_bits = 1},
        {.threads = 4, .stretch_bits = 0, .slot_bytes = 0, .least_bits = 1},
        {.threads = 3, .stretch_bits = 4096, .slot_bytes = 1U << 16, .least_bits = 1, .write_bytes = 1001},
        {.threads = 3, .stretch_bits = 4096, .slot_bytes = WORD_ROOM, .least_bits = 1, .write_bytes = 700},
        // With a writer that takes stretches only while it is lent the
        // reader's CPU, and otherwise due stretches taken many at once, in
        // blocks cut where numbers and lines are: one steady writer, or two.
        {.threads = 2, .stretch_bits = 4096, .slot_bytes = 1U << 16, .least_bits = 1, .write_bytes = 1001, .lent = 1},
        {.threads = 3, .stretch_bits = 128, .slot_bytes = WORD_ROOM, .least_bits = 1, .write_bytes = 100, .lent = 1},
        // With the writers' slice asked for.
        {.threads = 3, .stretch_bits = 4096, .least_bits = 1, .write_bytes = 1001, .slice_ns = WRITER_SLICE_NS},
    };
    const std::pair<std::uint32_t, std::uint32_t> areas[] = {
        {0, 4'294'967'295U}, {1, 200'000},         {2, 100'003},       {3, 150'001},      {64'001, 64'129},
        {12'345, 2'999'999}, {999'000, 1'001'000}, {2'999'000, LIMIT}, {99'971, 100'129},
    };
    for (const listing_split& split : splits) {
        const std::uint64_t stretch_bits = split.stretch_bits != 0 ? split.stretch_bits : std::uint64_t{1} << 18;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> split_areas(std::begin(areas), std::end(areas));
        // Areas whose last bit is a stretch's first, that bit a prime: the
        // stretch that holds it alone, and the areas a bit either side.
        for (std::uint64_t first = 2 * stretch_bits + 1; first < LIMIT; first += 2 * stretch_bits) {
            if (is_prime_by_division(static_cast<std::uint32_t>(first))) {
                for (const std::uint64_t end : {first - 1, first + 1, first + 3}) {
                    split_areas.emplace_back(1, static_cast<std::uint32_t>(end));
                }
                break;
            }
        }
        for (const auto& [start, end] : split_areas) {
            const listing_area area = area_of(start, end);
            const std::string one = listed(start, end, {.threads = 1});
            ASSERT_FALSE(one.empty());
            const unsigned writers = listing_writers(area, split);
            const bool one_stretch = area.first_bit / stretch_bits == (area.end_bit - 1) / stretch_bits;
            ASSERT_EQ(writers < 2, one_stretch) << writers << " writers, " << start << " to " << end;
            if (one_stretch) {
                continue;
            }
            captured_output threaded;
            ASSERT_TRUE(list_primes_on_threads(table_, area, writers, threaded.get(), split));
            ASSERT_EQ(threaded.text(), one)
                << split.threads << " threads, stretches of " << stretch_bits << " bits, " << start << " to " << end;
        }
    }
}

// The calling thread goes back to the dialogue on the slice it had.
TEST_F(ListingOnThreads, GivesTheCallingThreadItsSliceBack) {
    std::thread([] {
        // What the scheduler reports of the thread's slice, as it asks.
        const auto slice_now = [] {
            const slice_before now = ask_for_slice(WRITER_SLICE_NS);
            give_back_slice(now);
            return now;
        };
        const slice_before before = slice_now();
        if (!before.asked || before.slice_ns == 0) {
            GTEST_SKIP() << "the kernel keeps its own slices";
        }
        stream_handle null = null_output();
        const listing_split split{.threads = 2, .stretch_bits = 4096, .least_bits = 1, .slice_ns = WRITER_SLICE_NS};
        const listing_area area = area_of(1, 1'000'000);
        ASSERT_TRUE(list_primes_on_threads(table_, area, listing_writers(area, split), null.get(), split));
        EXPECT_EQ(slice_now().slice_ns, before.slice_ns);
    }).join();
}

TEST_F(ListingOnThreads, LeavesSmallAreasAndOneThreadToTheCaller) {
    const listing_area area{1000, 4000, false};
    EXPECT_LT(listing_writers(area, {.threads = 1, .least_bits = 1}), 2U);
    EXPECT_LT(listing_writers(area, {.threads = 4, .least_bits = 8192}), 2U);
    EXPECT_EQ(listing_writers(area, {.threads = 4, .stretch_bits = 64, .least_bits = 1}), 4U);
    EXPECT_EQ(listing_writers(area, {.threads = 100, .stretch_bits = 2048, .least_bits = 1}), 2U);
}

// A stream that takes `budget` bytes, keeping them, and then fails every
// write, counting those that come after the first failure. Unbuffered, it
// sees each fwrite at once; glibc follows a failed one with a try of one
// byte, within the same call.
struct failing_stream {
    std::size_t budget;
    std::string taken;
    int writes_after_failure = -1;
};

ssize_t write_some(void* cookie, const char* data, std::size_t size) {
    auto& stream = *static_cast<failing_stream*>(cookie);
    if (stream.writes_after_failure >= 0 || size > stream.budget) {
        ++stream.writes_after_failure;
        return -1;
    }
    stream.budget -= size;
    stream.taken.append(data, size);
    return static_cast<ssize_t>(size);
}

// A failed write stops the listing: the threads end (they are joined), the
// stream is in error, nothing more is written, and what went out is the
// start of the text. The area is 46 stretches against 6 writers, each of
// which writes several, and a stretch's text is a score of blocks; or
// against a steady writer and a lent one, where the steady one, unlent,
// writes runs of due stretches.
TEST_F(ListingOnThreads, StopsAtAFailedWrite) {
    const std::string whole = listed(1, LIMIT / 2, {.threads = 1});
    const listing_split splits[] = {
        {.threads = 6, .stretch_bits = 1U << 14, .least_bits = 1, .write_bytes = 1000},
        {.threads = 2, .stretch_bits = 1U << 14, .least_bits = 1, .write_bytes = 1000, .lent = 1},
    };
    const listing_area area = area_of(1, LIMIT / 2);  // 2, then the odd numbers from 3
    for (const listing_split& split : splits) {
        for (const std::size_t budget : {std::size_t{0}, std::size_t{100'000}, whole.size() / 2}) {
            failing_stream stream{budget, {}};
            std::FILE* failing = fopencookie(&stream, "w", {nullptr, write_some, nullptr, nullptr});
            ASSERT_NE(failing, nullptr);
            std::setvbuf(failing, nullptr, _IONBF, 0);
            EXPECT_TRUE(list_primes_on_threads(table_, area, listing_writers(area, split), failing, split));
            EXPECT_NE(std::ferror(failing), 0) << split.threads << " threads, " << budget;
            std::fclose(failing);
            EXPECT_LE(stream.writes_after_failure, 1) << split.threads << " threads, " << budget;
            EXPECT_GT(budget + 1000, stream.taken.size()) << split.threads << " threads, " << budget;
            EXPECT_EQ(whole.substr(0, stream.taken.size()), stream.taken) << split.threads << " threads, " << budget;
        }
    }
}

// A stream each of whose writes waits until its thread has been preempted, up
// to a few seconds; keeping what it takes, and the size of each write.
struct preempted_stream {
    std::string taken;
    std::vector<std::size_t> sizes;
};

long preemptions() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

ssize_t keep_all(void* cookie, const char* data, std::size_t size) {
    auto& stream = *static_cast<preempted_stream*>(cookie);
    stream.taken.append(data, size);
    stream.sizes.push_back(size);
    return static_cast<ssize_t>(size);
}

ssize_t write_once_preempted(void* cookie, const char* data, std::size_t size) {
    auto& stream = *static_cast<preempted_stream*>(cookie);
    const long before = preemptions();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (preemptions() == before && std::chrono::steady_clock::now() < until) {
    }
    stream.taken.append(data, size);
    stream.sizes.push_back(size);
    return static_cast<ssize_t>(size);
}

// The stream, unbuffered, so that it sees each fwrite as one write.
std::FILE* unbuffered(preempted_stream& stream, cookie_write_function_t* write) {
    std::FILE* out = fopencookie(&stream, "w", {nullptr, write, nullptr, nullptr});
    if (out != nullptr) {
        std::setvbuf(out, nullptr, _IONBF, 0);
    }
    return out;
}

// Keeps the calling thread, and the threads it starts, to the CPU it is on,
// the affinity it had in `had`; false where that cannot be had.
bool pin_to_this_cpu(cpu_set_t& had) {
    if (sched_getaffinity(0, sizeof had, &had) != 0) {
        return false;
    }
    cpu_set_t one_cpu;
    CPU_ZERO(&one_cpu);
    CPU_SET(std::max(sched_getcpu(), 0), &one_cpu);
    return sched_setaffinity(0, sizeof one_cpu, &one_cpu) == 0;
}

// Writers preempted at every write, as where the reader of a pipe is woken on
// the writer's CPU: every thread, and a busy one, on one CPU. A writer
// preempted at its writes goes over to one write a stretch, and the bytes are
// still one thread's.
TEST_F(ListingOnThreads, WritesAStretchAtOnceWhenPreemptedAtItsWrites) {
    preempted_stream stream;
    std::FILE* out = unbuffered(stream, write_once_preempted);
    ASSERT_NE(out, nullptr);
    cpu_set_t had;
    if (!pin_to_this_cpu(had)) {
        std::fclose(out);
        GTEST_SKIP() << "no affinity to be had";
    }
    std::atomic<bool> done{false};
    std::thread busy([&done] {
        while (!done.load(std::memory_order_relaxed)) {
        }
    });
    const listing_split split{.threads = 3, .stretch_bits = 4096, .least_bits = 1, .write_bytes = 1000};
    const listing_area area = area_of(1, 100'000);
    EXPECT_TRUE(list_primes_on_threads(table_, area, listing_writers(area, split), out, split));
    std::fclose(out);
    done.store(true, std::memory_order_relaxed);
    busy.join();
    sched_setaffinity(0, sizeof had, &had);
    EXPECT_EQ(stream.taken, listed(1, 100'000, {.threads = 1}));
    EXPECT_GT(*std::max_element(stream.sizes.begin(), stream.sizes.end()), split.write_bytes);
}

// The calling thread's time on a CPU and its time waiting for one, in
// nanoseconds; false where they cannot be read.
bool run_and_wait(long long& ran, long long& waited) {
    std::FILE* stats = std::fopen("/proc/thread-self/schedstat", "r");
    const bool read = stats != nullptr && std::fscanf(stats, "%lld %lld", &ran, &waited) == 2;
    if (stats != nullptr) {
        std::fclose(stats);
    }
    return read;
}

// Work that shares the CPU of the thread that starts it: `threads` loops,
// each busy for `busy` of every `period`.
class cpu_sharers {
  public:
    cpu_sharers(unsigned threads, std::chrono::microseconds busy, std::chrono::microseconds period) {
        for (unsigned i = 0; i < threads; ++i) {
            loops_.emplace_back([this, busy, period] {
                while (!done_.load(std::memory_order_relaxed)) {
                    const auto until = std::chrono::steady_clock::now() + busy;
                    while (std::chrono::steady_clock::now() < until) {
                    }
                    std::this_thread::sleep_for(period - busy);
                }
            });
        }
    }
    cpu_sharers(const cpu_sharers&) = delete;
    cpu_sharers& operator=(const cpu_sharers&) = delete;
    ~cpu_sharers() {
        done_.store(true, std::memory_order_relaxed);
        for (std::thread& loop : loops_) {
            loop.join();
        }
    }

  private:
    std::atomic<bool> done_{false};
    std::vector<std::thread> loops_;
};

// A steady writer and a lent one on one CPU. Unlent, the steady writer takes
// the stretches sixteen at a time and writes each run in whole blocks but the
// last; lent, formatted stretches go out in writes of the write size, or a
// stretch at once, shorter than a block. It lends the reader's CPU only where
// it is preempted at its writes and runs more than it waits for a CPU: not
// where its writes go on unpreempted, nor where two loops hold the CPU all the
// time; but where one loop holds it a quarter of the time, and the writes each
// wait for a preemption. Whatever the lending, the bytes are one thread's.
TEST_F(ListingOnThreads, LendsTheReadersCpuOnlyWherePreemptedAtItsWritesAndRunningMoreThanItWaits) {
    struct sharing {
        const char* name;
        unsigned loops;
        std::chrono::microseconds busy;
        bool writes_wait_for_preemption;
        std::uint32_t end;  // long enough alone for the times to move on
        bool lends;
        int tries;  // where the loops share the CPU with other work too, more than one
    };
    using std::chrono::microseconds;
    const sharing cases[] = {
        {"alone", 0, microseconds{0}, false, LIMIT, false, 1},
        {"two loops all the time", 2, microseconds{4000}, true, 40 * 8192, false, 3},
        {"one loop a quarter of the time", 1, microseconds{1000}, true, 40 * 8192, true, 3},
    };
    const listing_split split{.threads = 2, .stretch_bits = 4096, .least_bits = 1, .write_bytes = 4096, .lent = 1};
    // Unlent, the writes are whole blocks of twice the write size but each
    // run's last: shorter writes are formatted stretches, lent.
    const std::size_t block_at_least = 2 * split.write_bytes - WORD_ROOM;
    const auto short_writes = [block_at_least](const std::vector<std::size_t>& sizes) {
        return std::count_if(sizes.begin(), sizes.end(),
                             [block_at_least](std::size_t size) { return size < block_at_least; });
    };
    long long ran_before = 0;
    long long waited_before = 0;
    if (!run_and_wait(ran_before, waited_before)) {
        GTEST_SKIP() << "no schedstat: nothing is ever lent";
    }
    for (const sharing& with : cases) {
        const listing_area area = area_of(1, with.end);
        // The runs of 16 stretches taken at once, each of whose last write
        // may be short.
        const std::uint64_t stretches = (area.end_bit + split.stretch_bits - 1) / split.stretch_bits;
        const auto runs = static_cast<long>((stretches + 15) / 16);
        // Other work, such as the tests run beside this one, may come to the
        // CPU too: then nothing may rightly be lent where lending is looked
        // for, and beside the two loops the writer has been seen to lend
        // with other tests on the same two CPUs. Where loops run, up to three
        // tries, each of which looks first how the CPU is shared, as the
        // writer's first look would; a rule that lends beside two loops
        // wrongly does so in every try.
        long lent_writes = with.lends ? 0 : runs + 1;
        bool ever_free = false;
        for (int tries = with.tries; tries > 0 && (lent_writes > runs) != with.lends; --tries) {
            preempted_stream stream;
            std::FILE* out = unbuffered(stream, with.writes_wait_for_preemption ? write_once_preempted : keep_all);
            ASSERT_NE(out, nullptr);
            cpu_set_t had;
            if (!pin_to_this_cpu(had)) {
                std::fclose(out);
                GTEST_SKIP() << "no affinity to be had";
            }
            {
                const cpu_sharers sharers(with.loops, with.busy, microseconds{4000});
                long long ran = 0;
                long long waited = 0;
                run_and_wait(ran_before, waited_before);
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
                while (std::chrono::steady_clock::now() < until) {
                }
                run_and_wait(ran, waited);
                ever_free = ever_free || 2 * (waited - waited_before) < ran - ran_before;
                EXPECT_TRUE(list_primes_on_threads(table_, area, listing_writers(area, split), out, split));
            }
            std::fclose(out);
            sched_setaffinity(0, sizeof had, &had);
            EXPECT_EQ(stream.taken, listed(1, with.end, {.threads = 1})) << with.name;
            lent_writes = short_writes(stream.sizes);
        }
        if (!with.lends) {
            EXPECT_LE(lent_writes, runs) << with.name;
        } else if (!ever_free) {
            std::printf("%s: the CPU was held by other work too, so nothing need be lent\n", with.name);
        } else {
            EXPECT_GT(lent_writes, runs) << with.name;
        }
    }
}

TEST(ListingSplit, FollowsWhatTheOutputIs) {
    stream_handle null = null_output();
    stream_handle file(std::tmpfile());
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    // On three CPUs or more, every thread to the null device, three to a
    // file; one on fewer.
    EXPECT_EQ(split_for_output(fileno(null.get())).threads, usable_cpus() >= 3 ? 0U : 1U);
    EXPECT_EQ(split_for_output(fileno(file.get())).threads, usable_cpus() >= 3 ? 3U : 1U);
    for (const int at_once : {fileno(null.get()), fileno(file.get())}) {
        EXPECT_EQ(split_for_output(at_once).write_bytes, 0U);
    }
    // Into a pipe: a few threads, a CPU left for the reader, and half the
    // pipe at a time.
    const listing_split into_pipe = split_for_output(ends[1]);
    // On two CPUs, one writer and a second lent the reader's CPU.
    const unsigned steady = std::clamp(usable_cpus() - 1, 1U, 3U);
    const unsigned lent = steady == 1 && usable_cpus() == 2 ? 1U : 0U;
    EXPECT_EQ(into_pipe.threads, steady + lent);
    EXPECT_EQ(into_pipe.lent, lent);
    EXPECT_EQ(into_pipe.write_bytes, static_cast<std::size_t>(fcntl(ends[1], F_GETPIPE_SZ)) / 2);
    // The writers ask for a longer slice, save beside a lent writer.
    EXPECT_EQ(into_pipe.slice_ns, lent == 0 ? WRITER_SLICE_NS : 0U);
    EXPECT_EQ(split_for_output(fileno(file.get())).slice_ns, 0U);
    EXPECT_GT(into_pipe.least_bits, 0U);
    EXPECT_EQ(split_for_output(sockets[0]).threads, 1U);
    EXPECT_EQ(split_for_output(-1).threads, 1U);
    for (const int end : {ends[0], ends[1], sockets[0], sockets[1]}) {
        close(end);
    }
}

}  // namespace
