// `cmake --install` of the build tree into a directory of the test's own,
// so that tests can look at, and run from, what an operator would install.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/process.hpp"

namespace monitor_test {

struct InstalledTree {
    testing_support::TempDir dest;  // DESTDIR
    std::filesystem::path root;     // <DESTDIR><DPATH>
    std::string dpath;              // the build's installation directory
};

/// The build directory of the program under test.
inline std::filesystem::path build_dir() { return std::filesystem::path(NOCTUA_BIN).parent_path().parent_path(); }

/// An empty destination and the installation directory the build was
/// configured with; `prepare` may fill it before `install` runs.
inline std::unique_ptr<InstalledTree> empty_tree() {
    auto tree = std::make_unique<InstalledTree>();
    const std::string cache = testing_support::read_file(build_dir() / "CMakeCache.txt");
    const std::string key = "NOCTUA_DPATH:PATH=";
    const auto at = cache.find(key);
    if (at == std::string::npos) throw std::runtime_error("no NOCTUA_DPATH in the cache");
    const auto end = cache.find('\n', at);
    tree->dpath = cache.substr(at + key.size(), end - at - key.size());
    tree->root = tree->dest.path() / std::filesystem::path(tree->dpath).relative_path();
    return tree;
}

/// Runs `cmake --install` into the tree; the result of the run.
inline testing_support::ProcessResult install(const InstalledTree& tree) {
    testing_support::RunOptions options;
    options.env = {{"DESTDIR", tree.dest.path().string()}};
    return testing_support::run_process({"cmake", "--install", build_dir().string()}, options);
}

}  // namespace monitor_test
