// The converter's budget at scale: for each family with a bulk generator,
// a generated data directory converted by the whole program (command line,
// detection, load, integrity pass, document written to a file), against a
// copy of the same bytes measured in the same run: the inputs read and the
// document copied to another file, as `cat <inputs> >/dev/null; cat
// <document> > copy` would. The targets: peak memory at most 1.5 times the
// input plus 100 MiB, wall time at most 5 times the copy.
//   bench_conversion_budget [COUNT CHANNELS] [FAMILY]   default 1000000 100000, every family
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/converter/child_conversion.hpp"
#include "converter/driver.hpp"
#include "converter/readers/daylight.hpp"
#include "converter/readers/magick.hpp"
#include "converter/readers/sirv.hpp"
#include "testdata/daylight_samples.hpp"
#include "testdata/epona_samples.hpp"
#include "testdata/magick_samples.hpp"
#include "testdata/ptlink_samples.hpp"
#include "testdata/sirv_samples.hpp"
#include "testdata/trircd_samples.hpp"

namespace {

namespace fs = std::filesystem;

constexpr double MEMORY_FACTOR = 1.5;
constexpr double MEMORY_EXTRA_MIB = 100;
constexpr double WALL_FACTOR = 5;
constexpr double MIB = 1024.0 * 1024.0;

struct Family {
    const char* name;
    std::function<void(const std::string& dir, std::uint32_t count, std::uint32_t channels)> write_bulk;
};

const std::vector<Family>& families() {
    static const std::vector<Family> all = {
        {"epona", [](const std::string& d, std::uint32_t n, std::uint32_t c) { epona_write_bulk(d, n, c); }},
        {"magick",
         [](const std::string& d, std::uint32_t n, std::uint32_t c) { magick_write_bulk(d, MAGICK_LAYOUT, n, c); }},
        {"sirv",
         [](const std::string& d, std::uint32_t n, std::uint32_t c) { sirv_write_bulk(d, SirvFamily::sirv, n, c); }},
        {"ptlink", [](const std::string& d, std::uint32_t n, std::uint32_t c) { ptlink_write_bulk(d, n, c); }},
        {"trircd", [](const std::string& d, std::uint32_t n, std::uint32_t c) { trircd_write_bulk(d, n, c); }},
        {"daylight",
         [](const std::string& d, std::uint32_t n, std::uint32_t c) {
             daylight_write_bulk(d, DaylightVariant::daylight, n, c);
         }},
    };
    return all;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One file descriptor, closed on every path.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Copies `from` to `to` (a path, or none for reading only) in blocks of the
// size cat uses; false on any error.
bool copy_file(const std::string& from, const char* to) {
    Fd in(::open(from.c_str(), O_RDONLY));
    Fd out(to ? ::open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1);
    if (in.fd < 0 || (to && out.fd < 0)) return false;
    std::vector<char> buffer(128 * 1024);
    for (;;) {
        ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; to && done < n;) {
            ssize_t w = ::write(out.fd, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w <= 0) return false;
            done += w;
        }
    }
}

std::vector<std::string> input_files(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

struct Conversion {
    double seconds = 0;
    double peak_mib = 0;
    bool ok = false;
};

// Both sides start alike: every file they write removed (writing into a
// fresh file costs other than truncating a large one), the inputs in the page
// cache, nothing dirty left to write back.
void prepare_run(const std::string& dir, const std::string& written) {
    std::error_code ignored;
    fs::remove(written, ignored);
    for (const std::string& f : input_files(dir)) copy_file(f, nullptr);
    ::sync();
}

// The whole program in a child process, its document in `document`.
Conversion convert(const std::string& dir, const std::string& document) {
    Conversion out;
    prepare_run(dir, document);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid < 0) return out;
    if (pid == 0) {
        int doc = ::open(document.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int quiet = ::open("/dev/null", O_WRONLY);
        if (doc < 0 || quiet < 0 || ::dup2(doc, 1) < 0 || ::dup2(quiet, 2) < 0) ::_exit(1);
        std::string program = "carryover";
        std::string source = dir;
        char* argv[] = {program.data(), source.data(), nullptr};
        int status = carryover_main(2, argv);
        if (std::fflush(stdout) != 0) status = 1;
        ::_exit(status);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    out.seconds = seconds_since(start);
    out.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

// The copy baseline: every input read, the document copied.
double copy_baseline(const std::string& dir, const std::string& document, const std::string& copy, bool& ok) {
    prepare_run(dir, copy);
    auto start = std::chrono::steady_clock::now();
    for (const std::string& f : input_files(dir)) ok = copy_file(f, nullptr) && ok;
    ok = copy_file(document, copy.c_str()) && ok;
    return seconds_since(start);
}

std::uintmax_t bytes_in(const std::string& dir) {
    std::uintmax_t total = 0;
    for (const std::string& f : input_files(dir)) total += fs::file_size(f);
    return total;
}

// Generates, converts and copies `runs` times (the fastest of each counts),
// prints one line and says whether both targets were met.
bool measure(const Family& family, const bench::Sizes& sizes, int runs, const fs::path& out_dir) {
    std::string dir = (out_dir / fmt::format("bench-budget-{}-XXXXXX", family.name)).string();
    if (!::mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    std::string document = dir + ".xml";
    std::string copy = dir + ".copy";
    family.write_bulk(dir, sizes.count, sizes.channels);
    Conversion best;
    double best_copy = 0;
    bool ok = true;
    // Interleaved, so that a spell of load elsewhere on the machine falls on
    // both sides; the fastest of each is taken.
    for (int i = 0; i < runs; ++i) {
        Conversion c = convert(dir, document);
        ok = ok && c.ok;
        if (i == 0 || c.seconds < best.seconds) best.seconds = c.seconds;
        best.peak_mib = std::max(best.peak_mib, c.peak_mib);
        double s = copy_baseline(dir, document, copy, ok);
        if (i == 0 || s < best_copy) best_copy = s;
    }
    double input_mb = static_cast<double>(bytes_in(dir)) / 1e6;
    double document_mb = fs::exists(document) ? static_cast<double>(fs::file_size(document)) / 1e6 : 0;
    double limit_mib = MEMORY_FACTOR * input_mb * 1e6 / MIB + MEMORY_EXTRA_MIB;
    double ratio = best_copy > 0 ? best.seconds / best_copy : 0;
    bool memory_met = ok && best.peak_mib <= limit_mib;
    bool wall_met = ok && ratio <= WALL_FACTOR;
    fmt::print(
        "{:<9} input {:6.0f} MB  document {:6.0f} MB  wall {:6.2f} s  copy {:5.2f} s  ratio {:5.2f} (limit {:.0f}): "
        "{}  peak {:6.0f} MiB (limit {:6.0f}): {}{}\n",
        family.name, input_mb, document_mb, best.seconds, best_copy, ratio, WALL_FACTOR,
        wall_met ? "met" : "EXCEEDED", best.peak_mib, limit_mib, memory_met ? "met" : "EXCEEDED",
        ok ? "" : "  FAILED");
    std::fflush(stdout);
    fs::remove_all(dir);
    fs::remove(document);
    fs::remove(copy);
    return memory_met && wall_met;
}

}  // namespace

int main(int argc, char** argv) {
    const Family* only = nullptr;
    int given = argc - 1;
    if (given == 1 || given == 3) {
        std::string name = argv[argc - 1];
        for (const Family& f : families()) {
            if (name == f.name) only = &f;
        }
        if (!only) {
            fmt::print(stderr, "bench_conversion_budget: no family {}\n", name);
            return 2;
        }
        --given;
    }
    bench::Sizes sizes;
    if (!bench::read_sizes(given, argv + 1, sizes)) {
        std::fputs("Usage: bench_conversion_budget [COUNT CHANNELS] [epona|magick|sirv|ptlink|trircd|daylight]\n",
                   stderr);
        return 2;
    }
    int runs = std::getenv("BENCH_REPEAT") ? std::max(1, std::atoi(std::getenv("BENCH_REPEAT"))) : 3;
    fs::path out_dir = std::getenv("BENCH_OUT_DIR") ? fs::path(std::getenv("BENCH_OUT_DIR")) : fs::temp_directory_path();
    return bench::run_guarded([&] {
        bool all_met = true;
        for (const Family& f : families()) {
            if (only && only != &f) continue;
            all_met = measure(f, sizes, runs, out_dir) && all_met;
        }
        return all_met ? 0 : 1;
    });
}
