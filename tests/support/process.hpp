// Test helpers: run a program and capture what it prints; temporary
// directories that clean up after themselves; XML well-formedness.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
    int exit_status = -1;  // exit code, or 128+signal when killed
    std::string out;
    std::string err;
    bool timed_out = false;
};

struct RunOptions {
    std::string stdin_data;
    std::map<std::string, std::string> env;  // added to the inherited environment
    std::filesystem::path cwd;                // empty: the current directory
    std::chrono::seconds timeout{60};
    std::string stdout_path;                  // non-empty: stdout goes to this file
};

/// Runs argv[0] with the arguments, waits for it (killing it by its pid
/// after the timeout) and returns its status and output.
ProcessResult run_process(const std::vector<std::string>& argv, const RunOptions& options = {});

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    /// Writes a file below the directory (creating parent directories).
    std::filesystem::path write(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

/// Empty when `xml` is well-formed; xmllint's complaint otherwise.
std::string xml_problems(const std::string& xml);

}  // namespace testing_support
