// Conversion speed of a large Cygnus data directory: generates nickserv.db,
// chanserv.db and rootserv.db at two sizes (full and a tenth) and converts
// each in two ways: the reader, integrity pass and writer run in a child
// process that times itself ("conversion"), and the whole carryover binary
// ("carryover", including its start and its exit). Reports wall time, input
// rate and the child's peak memory. Linear work shows as a time ratio near
// 10; the run fails (status 1) when the conversion's ratio exceeds 12 or a
// conversion fails. The generated input converts without a message.
//
// Usage: bench_cygnus CARRYOVER_BINARY [NICKS [CHANNELS]]
//        (defaults: 1000000 nicknames, 100000 channels with 20 access entries)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "converter/integrity.hpp"
#include "converter/readers/cygnus.hpp"
#include "converter/xml_writer.hpp"

namespace fs = std::filesystem;

namespace {

constexpr long ACCESS_PER_CHANNEL = 20;

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

FilePtr create(const fs::path& p) {
    FilePtr f(std::fopen(p.c_str(), "w"));
    if (!f) throw std::runtime_error("cannot create " + p.string());
    return f;
}

// The nickname of group i: distinct under case folding.
std::string nick_name(long i) {
    return fmt::format("user{}", i);
}

void write_nickserv(const fs::path& dir, long nicks) {
    FilePtr f = create(dir / "nickserv.db");
    std::fputs("NV 3\n", f.get());
    long links = 0, memos = 0;
    for (long i = 0; i < nicks; ++i) {
        fmt::print(f.get(),
                   "NI {} pass{} 1100000000 1160000000 0 0 {} 20 {} 0 ident{}@host-{}.example.net "
                   "Real{}\n",
                   nick_name(i), i, (i % 7 == 0) ? 0x4000 : 0, 1 + i % 74, i, i % 65536, i);
        if (i % 3 == 0) {
            fmt::print(f.get(), "LN {}_away {}_alt\n", nick_name(i), nick_name(i));
            links += 2;
        }
        if (i % 2 == 0) fmt::print(f.get(), "AC *ident{}@*.example.net\n", i);
        if (i % 4 == 0) {
            fmt::print(f.get(),
                       "MO 1 1 1150000000 {} Hello there, this is memo number {} for you.\n",
                       nick_name((i + 1) % nicks), i);
            ++memos;
        }
        if (i % 5 == 0) fmt::print(f.get(), "EM user{}@mail.example.org\n", i);
    }
    fmt::print(f.get(), "DE {} {} {}\n", nicks, links, memos);
}

void write_chanserv(const fs::path& dir, long channels, long nicks) {
    FilePtr f = create(dir / "chanserv.db");
    std::fputs("CV 3\n", f.get());
    for (long c = 0; c < channels; ++c) {
        long founder = (c * 7919) % nicks;
        fmt::print(f.get(), "CI #channel{} {} chanpass{} 1100000000 1160000000 1 {} 0 1\n", c,
                   nick_name(founder), c, 0x1 | 0x2 | 0x10 | 0x80);
        for (long a = 1; a <= ACCESS_PER_CHANNEL; ++a) {
            fmt::print(f.get(), "CA {} {}\n", nick_name((founder + a * 101) % nicks), 1 + a % 5);
        }
        fmt::print(f.get(), "AK *!*@spam{}.example.com {} 1150000000 Spamming\n", c,
                   nick_name(founder));
        fmt::print(f.get(), "CT {} 1155000000 Welcome to channel {} - be nice\n",
                   nick_name(founder), c);
        fmt::print(f.get(), "LM {}\nKY key{}\n", 10 + c % 90, c);
    }
    fmt::print(f.get(), "DE {}\n", channels);
}

void write_rootserv(const fs::path& dir, long autokills) {
    FilePtr f = create(dir / "rootserv.db");
    std::fputs("RV 3\n", f.get());
    for (long i = 0; i < autokills; ++i) {
        fmt::print(f.get(), "AK *@bad{}.example.com Oper 0 1150000000 86400 Abuse report {}\n", i,
                   i);
    }
    for (long i = 0; i < autokills / 10; ++i)
        fmt::print(f.get(), "EX 10.{}.{}.*\n", i / 256 % 256, i % 256);
    fmt::print(f.get(), "DE {} 0 {}\n", autokills, autokills / 10);
}

// Seconds of the three steps of an in-process conversion.
struct Steps {
    double load = 0;
    double check = 0;
    double write = 0;
};

struct Figures {
    double seconds;
    Steps steps;  // in-process only
    double input_mb;
    long peak_kb;
    int status;
    long message_lines;  // lines the converter printed on standard error
};

double directory_mb(const fs::path& dir) {
    std::uintmax_t bytes = 0;
    for (const auto& e : fs::directory_iterator(dir)) bytes += e.file_size();
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

long count_lines(const fs::path& p) {
    FilePtr f(std::fopen(p.c_str(), "r"));
    long n = 0;
    for (int c; f && (c = std::fgetc(f.get())) != EOF;) n += c == '\n';
    return n;
}

// The conversion inside this (forked) process: load, repair, write the
// document to /dev/null. Returns the seconds of each step.
Steps convert_here(const fs::path& dir) {
    using clock = std::chrono::steady_clock;
    auto seconds_since = [](clock::time_point t) {
        return std::chrono::duration<double>(clock::now() - t).count();
    };
    Steps steps;
    auto t = clock::now();
    cygnus_load(dir.string(), 0, {"bench_cygnus"});
    steps.load = seconds_since(t);
    t = clock::now();
    check_integrity(stderr);
    steps.check = seconds_since(t);
    t = clock::now();
    FilePtr null_out(std::fopen("/dev/null", "w"));
    std::string error;
    if (!null_out || !write_document(null_out.get(), error)) _exit(1);
    steps.write = seconds_since(t);
    return steps;
}

enum class Mode { in_process, binary };

// Converts dir once in a child process, with the document thrown away and
// its messages kept in err_path. In-process, the child times the conversion
// itself and ends without tearing the store down, as the program may; with
// the binary, the time is the whole run of carryover.
Figures convert(Mode mode, const std::string& binary, const fs::path& dir,
                const fs::path& err_path) {
    Figures fig{};
    fig.input_mb = directory_mb(dir);
    int timing[2];
    if (pipe(timing) != 0) throw std::runtime_error("pipe failed");
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(timing[0]);
        int null_fd = open("/dev/null", O_WRONLY);
        int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null_fd < 0 || err_fd < 0) _exit(126);
        dup2(null_fd, 1);
        dup2(err_fd, 2);
        setenv("CARRYOVER_NOW", "1200000000", 1);
        if (mode == Mode::in_process) {
            Steps steps;
            try {
                steps = convert_here(dir);
            } catch (const std::exception& e) {
                std::fputs(e.what(), stderr);
                _exit(1);
            }
            std::fflush(stderr);
            ssize_t ignored = write(timing[1], &steps, sizeof steps);
            (void)ignored;
            _exit(0);
        }
        close(timing[1]);
        execl(binary.c_str(), binary.c_str(), "+cygnus", dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(timing[1]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    fig.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (mode == Mode::in_process &&
        read(timing[0], &fig.steps, sizeof fig.steps) == sizeof fig.steps) {
        fig.seconds = fig.steps.load + fig.steps.check + fig.steps.write;
    }
    close(timing[0]);
    fig.peak_kb = usage.ru_maxrss;
    fig.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    fig.message_lines = count_lines(err_path);
    return fig;
}

void print_figures(const char* what, long nicks, long channels, int runs, const Figures& f) {
    fmt::print(
        "{:<10} {:>8} nicknames {:>7} channels: {:7.3f} s (best of {}), {:6.1f} MB input, "
        "{:5.1f} MB/s, peak {:7.1f} MB, exit {}, {} message lines\n",
        what, nicks, channels, f.seconds, runs, f.input_mb, f.input_mb / f.seconds,
        static_cast<double>(f.peak_kb) / 1024.0, f.status, f.message_lines);
    if (f.steps.load > 0) {
        fmt::print("{:<10} steps: load {:.3f} s, integrity pass {:.3f} s, writing {:.3f} s\n", "",
                   f.steps.load, f.steps.check, f.steps.write);
    }
}

struct SizeFigures {
    Figures in_process;
    Figures binary;
};

// Generates one size and converts it `runs` times each way, keeping the
// fastest run of each (the least disturbed by other work on the machine).
SizeFigures run_size(const std::string& binary, long nicks, long channels, int runs) {
    fs::path base = fs::temp_directory_path() / fmt::format("bench-cygnus-{}-{}", getpid(), nicks);
    fs::path dir = base / "data";
    fs::create_directories(dir);
    SizeFigures best{};
    try {
        write_nickserv(dir, nicks);
        write_chanserv(dir, channels, nicks);
        write_rootserv(dir, channels / 10);
        for (int i = 0; i < runs; ++i) {
            Figures a = convert(Mode::in_process, binary, dir, base / "stderr");
            if (i == 0 || a.seconds < best.in_process.seconds) best.in_process = a;
            Figures b = convert(Mode::binary, binary, dir, base / "stderr");
            if (i == 0 || b.seconds < best.binary.seconds) best.binary = b;
        }
    } catch (...) {
        fs::remove_all(base);
        throw;
    }
    fs::remove_all(base);
    print_figures("conversion", nicks, channels, runs, best.in_process);
    print_figures("carryover", nicks, channels, runs, best.binary);
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: %s CARRYOVER_BINARY [NICKS [CHANNELS]]\n", argv[0]);
        return 2;
    }
    std::string binary = argv[1];
    long nicks = argc > 2 ? std::atol(argv[2]) : 1000000;
    long channels = argc > 3 ? std::atol(argv[3]) : 100000;
    if (nicks < 10 || channels < 10) {
        std::fputs("NICKS and CHANNELS must be at least 10\n", stderr);
        return 2;
    }
    try {
        SizeFigures small = run_size(binary, nicks / 10, channels / 10, 5);
        SizeFigures large = run_size(binary, nicks, channels, 3);
        for (const Figures* f :
             {&small.in_process, &small.binary, &large.in_process, &large.binary}) {
            if (f->status != 0) {
                std::fputs("conversion failed\n", stderr);
                return 1;
            }
        }
        double ratio = large.in_process.seconds / small.in_process.seconds;
        fmt::print(
            "time ratio large/small: conversion {:.2f} (limit 12); loading alone {:.2f}; "
            "whole carryover run {:.2f}\n",
            ratio, large.in_process.steps.load / small.in_process.steps.load,
            large.binary.seconds / small.binary.seconds);
        return ratio <= 12.0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
