// Shared by the sample tests: the program converts a shipped sample
// directory, detected and under each named source type, into its reviewed
// golden document with exactly the expected messages.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace golden_testing {

/// Runs the program over `dir` once per entry of `types` (an empty entry:
/// the type detected, when standard error begins with `found`) with the time
/// fixed: status 0, the document golden/<golden_name>.xml byte for byte and
/// well-formed, and `warnings` on standard error. `trace` names each run.
inline void expect_golden_conversions(const std::filesystem::path& dir, const std::string& golden_name,
                                      const std::vector<std::string>& types, const std::string& found,
                                      const std::string& warnings,
                                      std::string (*trace)(const std::string& type, const std::string& dir)) {
    const std::string golden = testing_support::read_file(std::filesystem::path(SOURCE_DIR) /
                                                          "tests/converter/readers/golden" / (golden_name + ".xml"));
    ASSERT_FALSE(golden.empty()) << golden_name;
    testing_support::RunOptions options;
    options.env["CARRYOVER_NOW"] = "1200000000";
    for (const std::string& type : types) {
        SCOPED_TRACE(trace(type, dir.string()));
        std::vector<std::string> args = {CARRYOVER_BIN, dir.string()};
        if (!type.empty()) args.insert(args.begin() + 1, type);
        auto r = testing_support::run_process(args, options);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, golden);
        EXPECT_EQ(testing_support::xml_problems(r.out), "");
        EXPECT_EQ(r.err, (type.empty() ? found : "") + warnings);
    }
}

/// The trace of a run: its first argument (the directory when detected).
inline std::string first_argument(const std::string& type, const std::string& dir) {
    return type.empty() ? dir : type;
}

}  // namespace golden_testing
