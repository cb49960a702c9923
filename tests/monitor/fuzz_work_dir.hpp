// A private directory for the fuzz targets whose monitor code writes files
// by relative paths (etc/, logs/). libFuzzer reads its corpus and writes new
// inputs and crash files by the paths it was given, relative to the
// directory it was started in, so the process stays in that directory and
// enters the private one only while the monitor's code runs.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace monitor_test {

class fuzz_work_dir {
public:
    /// Creates "<temp>/<name>.<pid>" with etc/ and logs/ in it.
    explicit fuzz_work_dir(std::string_view name)
        : path_(std::filesystem::temp_directory_path() / (std::string(name) + "." + std::to_string(getpid()))) {
        std::filesystem::create_directories(path_ / "etc");
        std::filesystem::create_directories(path_ / "logs");
    }
    ~fuzz_work_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    fuzz_work_dir(const fuzz_work_dir&) = delete;
    fuzz_work_dir& operator=(const fuzz_work_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    /// Inside the private directory while it lives; back where the process
    /// was when it ends.
    class inside {
    public:
        explicit inside(const fuzz_work_dir& dir) : back_(std::filesystem::current_path()) {
            std::filesystem::current_path(dir.path_);
        }
        ~inside() {
            std::error_code ec;
            std::filesystem::current_path(back_, ec);
            if (ec) std::abort();
        }
        inside(const inside&) = delete;
        inside& operator=(const inside&) = delete;

    private:
        std::filesystem::path back_;
    };

private:
    std::filesystem::path path_;
};

}  // namespace monitor_test
