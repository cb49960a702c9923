// Fills the record store directly (no reader) with N nickname groups (two
// nicknames, three access masks and two memos each) and N/10 channels (20
// access entries and 5 autokicks each), then runs the integrity pass and
// writes the document into a file. Each size runs in its own child process
// so that its peak memory is its own.
//
//   bench_converter_writer [N ...]        (default: 100000 1000000)
//
// Each size runs BENCH_REPEAT times (default 3) and the fastest run is
// shown, which keeps the figures steady on a busy machine. The document goes
// to BENCH_OUT_DIR (default /tmp) and is removed afterwards.
// BENCH_WRITER_THREADS sets the writer's formatting threads (default: the
// writer's own choice), to compare one thread with many in one build;
// BENCH_WRITER_DISCARD=1 counts the document's bytes and drops them, so that
// the write phase is the formatting alone, without the kernel's copy;
// BENCH_WRITER_PIECE sets the bytes of one piece of work.

#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "converter/integrity.hpp"
#include "converter/store.hpp"
#include "converter/xml_writer.hpp"

namespace {

// Measures how the cost of the store, the integrity pass and the document writer grows with the
// number of records. The parent process never fills the store, so each forked child starts from
// the same state and calls run, which times three phases in sequence, each working on what the one
// before left in the store. The child's figures come back as one text line through a pipe, while
// its peak memory and exit status come from wait4. The parent keeps the fastest repeat per size
// and finally compares the last size with the first.
struct Figures {
    double fill_s = 0, check_s = 0, write_s = 0;
    long long bytes = 0;
};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void fill(long groups) {
    for (long g = 0; g < groups; ++g) {
        std::string nick = fmt::format("user{}", g);
        NickGroupInfo* ng = nullptr;
        // ng goes in as null and is dereferenced below, so this relies on nick_create setting it
        // to the new group.
        NickInfo* main_nick = nick_create(nick, ng);
        main_nick->last_usermask = fmt::format("~{}@host{}.example.net", nick, g % 977);
        main_nick->last_realname = "Some Real Name";
        main_nick->time_registered = 1000000000 + static_cast<Time>(g);
        std::string alias = nick + "_away";
        // The link is made in both directions: the alias stores the group's id here, and the group
        // lists the alias on the next line.
        nick_create(alias)->nickgroup = ng->id;
        nickgroup_add_nick(*ng, alias);
        password_copy(ng->pass, "secret-password");
        ng->email = nick + "@example.net";
        for (int a = 0; a < 3; ++a)
            ng->access.push_back(fmt::format("*{}@*.isp{}.example", nick, a));
        for (int m = 0; m < 2; ++m) {
            Memo memo;
            memo.number = static_cast<std::uint32_t>(m + 1);
            memo.time = 1100000000;
            memo.sender = "someone";
            // The angle brackets and ampersand cannot stand as they are in XML text, so the writer
            // has characters to escape in every memo.
            memo.text = "Hello there, this is a memo with <markup> & such.";
            ng->memos.memos.push_back(std::move(memo));
        }
    }
    // Integer division: below 10 groups there are no channels, so the modulo by groups further
    // down never sees zero. It also keeps c below groups, so each founder's nickname exists.
    long channels = groups / 10;
    for (long c = 0; c < channels; ++c) {
        auto ci = channel_create(fmt::format("#channel{}", c));
        NickGroupInfo* founder = nickgroup_of_nick(fmt::format("user{}", c));
        ci->founder = founder->id;
        ci->desc = "A channel for benchmarking";
        ci->last_topic = "Welcome to the channel";
        ci->mlock_on = "nt";
        for (int a = 0; a < 20; ++a) {
            // Takes 20 consecutive groups per channel and wraps at the end: with 100000 groups,
            // channel 4999 uses user99980 to user99999 and channel 5000 starts again at user0.
            NickGroupInfo* ng = nickgroup_of_nick(fmt::format("user{}", (c * 20 + a) % groups));
            ci->access.push_back({ng->id, static_cast<std::int16_t>(30 + a)});
        }
        for (int k = 0; k < 5; ++k) {
            AutoKick ak;
            ak.mask = fmt::format("*!*@bad{}.example", k);
            ak.reason = "Go away";
            ak.who = "op";
            ci->akick.push_back(std::move(ak));
        }
        channel_add(std::move(ci));
    }
}

// A stream that counts what is written to it and keeps nothing.
std::FILE* discarding_stream(long long& bytes) {
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char*, std::size_t size) -> ssize_t {
        *static_cast<long long*>(cookie) += static_cast<long long>(size);
        return static_cast<ssize_t>(size);
    };
    return fopencookie(&bytes, "w", io);
}

Figures run(long groups, const std::string& out_path) {
    Figures f;
    auto t = std::chrono::steady_clock::now();
    fill(groups);
    f.fill_s = seconds_since(t);
    t = std::chrono::steady_clock::now();
    std::FILE* devnull = std::fopen("/dev/null", "w");
    check_integrity(devnull);
    std::fclose(devnull);
    f.check_s = seconds_since(t);
    long long discarded = 0;
    const char* discard = std::getenv("BENCH_WRITER_DISCARD");
    bool discarding = discard && std::string(discard) == "1";
    std::FILE* out = discarding ? discarding_stream(discarded) : std::fopen(out_path.c_str(), "w");
    t = std::chrono::steady_clock::now();
    std::string error;
    WriterSettings settings;
    if (const char* threads = std::getenv("BENCH_WRITER_THREADS")) {
        settings.threads = static_cast<unsigned>(std::atoi(threads));
    }
    if (const char* piece = std::getenv("BENCH_WRITER_PIECE")) settings.piece_bytes = std::strtoul(piece, nullptr, 10);
    if (!write_document(out, error, nullptr, settings)) {
        fmt::print(stderr, "write failed: {}\n", error);
        std::exit(1);
    }
    std::fflush(out);
    f.bytes = discarding ? discarded : std::ftell(out);
    std::fclose(out);
    f.write_s = seconds_since(t);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
    if (sizes.empty()) sizes = {100000, 1000000};
    std::string out_path =
        fmt::format("{}/bench_converter_writer.{}.xml",
                    std::getenv("BENCH_OUT_DIR") ? std::getenv("BENCH_OUT_DIR") : "/tmp", getpid());

    std::vector<double> totals;
    fmt::print("{:>9} {:>9} {:>9} {:>9} {:>9} {:>10} {:>10} {:>10}\n", "groups", "fill s",
               "check s", "write s", "total s", "XML MB", "XML MB/s", "peak MB");
    int repeat = std::getenv("BENCH_REPEAT") ? std::atoi(std::getenv("BENCH_REPEAT")) : 3;
    // atoi gives 0 for text that is not a number; at least one run is needed to set best.
    if (repeat < 1) repeat = 1;
    for (long n : sizes) {
        Figures best;
        long peak_kb = 0;
        for (int rep = 0; rep < repeat; ++rep) {
            int pipefd[2];
            if (pipe(pipefd) != 0) return 1;
            pid_t pid = fork();
            if (pid == 0) {
                close(pipefd[0]);
                Figures f = run(n, out_path);
                std::string line =
                    fmt::format("{} {} {} {}", f.fill_s, f.check_s, f.write_s, f.bytes);
                ssize_t w = write(pipefd[1], line.data(), line.size());
                (void)w;
                // It also drops the copy of the parent's unflushed stdout buffer, so the table
                // header is not printed again from here.
                std::_Exit(0);  // skip freeing the store: not part of the measurement
            }
            // Without this the parent would itself hold a write end, and read would block forever
            // if the child ended without sending a line.
            close(pipefd[1]);
            char buf[256] = {};
            // One byte is left unread so that the zeroed buffer stays terminated for sscanf.
            ssize_t r = read(pipefd[0], buf, sizeof buf - 1);
            close(pipefd[0]);
            int status = 0;
            rusage usage{};
            wait4(pid, &status, 0, &usage);
            if (r <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                fmt::print(stderr, "run for {} failed\n", n);
                return 1;
            }
            Figures f;
            std::sscanf(buf, "%lf %lf %lf %lld", &f.fill_s, &f.check_s, &f.write_s, &f.bytes);
            auto total = [](const Figures& x) { return x.fill_s + x.check_s + x.write_s; };
            if (rep == 0 || total(f) < total(best)) best = f;
            // The peak is the highest of all repeats, not that of the fastest run.
            peak_kb = std::max(peak_kb, usage.ru_maxrss);
        }
        const Figures& f = best;
        double total = f.fill_s + f.check_s + f.write_s;
        totals.push_back(total);
        double mb = static_cast<double>(f.bytes) / 1e6;
        fmt::print("{:>9} {:>9.3f} {:>9.3f} {:>9.3f} {:>9.3f} {:>10.1f} {:>10.1f} {:>10.1f}\n", n,
                   f.fill_s, f.check_s, f.write_s, total, mb, mb / f.write_s,
                   static_cast<double>(peak_kb) / 1024.0);
    }
    std::remove(out_path.c_str());
    // With the default sizes, ten times apart, linear work gives a ratio near 10.
    if (totals.size() >= 2) {
        fmt::print("ratio of total wall time, last size to first: {:.2f}\n",
                   totals.back() / totals.front());
    }
    return 0;
}
