// Shared by the tests of the binary readers: a load sequence run in process
// with what it printed captured and the directory path hidden, so that the
// messages can be compared whole.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "converter/errors.hpp"
#include "converter/source_type.hpp"
#include "converter/store.hpp"

namespace reader_testing {

struct LoadResult {
    std::string err;                   // standard error, the directory shown as DIR
    std::optional<std::string> fatal;  // the fatal message, DIR likewise
};

/// Replaces every occurrence of the directory path by DIR.
inline std::string hide_dir(std::string text, const std::string& dir) {
    for (auto at = text.find(dir); at != std::string::npos; at = text.find(dir, at)) {
        text.replace(at, dir.size(), "DIR");
    }
    return text;
}

/// Empties the store and runs `load` (a load sequence of the source-type
/// table) over `dir`.
template <class Load>
LoadResult capture_load(const std::string& dir, int verbosity, Load load, const ReaderOptions& options) {
    store_reset();
    LoadResult r;
    testing::internal::CaptureStderr();
    try {
        load(dir, verbosity, options);
    } catch (const FatalError& e) {
        r.fatal = hide_dir(e.what(), dir);
    } catch (const UsageError& e) {
        r.fatal = hide_dir(e.what(), dir);
    }
    r.err = hide_dir(testing::internal::GetCapturedStderr(), dir);
    return r;
}

}  // namespace reader_testing
