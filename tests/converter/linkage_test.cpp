// carryover carries no generator code: no symbol that the test-data library
// defines may appear in the program.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/support/process.hpp"

namespace {

using testing_support::run_process;

// The external symbols a file defines (text, data, bss, read-only), by
// mangled name.
std::set<std::string> defined_symbols(const std::string& file) {
    auto result = run_process({"nm", "--defined-only", "--extern-only", "--format=posix", file});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::set<std::string> names;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, type;
        if (!(fields >> name >> type)) continue;
        if (name.ends_with(':')) continue;  // archive member header
        // Weak and unique symbols are inline functions and templates that
        // both may instantiate from shared headers.
        if (type == "T" || type == "D" || type == "B" || type == "R") names.insert(name);
    }
    return names;
}

TEST(Linkage, CarryoverHoldsNoGeneratorSymbol) {
    const auto generators = defined_symbols(TESTDATA_LIB);
    // The library must really hold the generators, or the check below
    // would pass on an empty set.
    ASSERT_GT(generators.size(), 10u);
    bool has_writer = false;
    for (const auto& name : generators) has_writer |= name.find("dbf_write_u32") != std::string::npos;
    ASSERT_TRUE(has_writer);

    const auto program = defined_symbols(CARRYOVER_BIN);
    ASSERT_FALSE(program.empty());
    std::set<std::string> shared;
    for (const auto& name : generators)
        if (program.count(name)) shared.insert(name);
    std::string listed;
    for (const auto& name : shared) listed += name + "\n";
    EXPECT_TRUE(shared.empty()) << "carryover links generator code:\n" << listed;
}

}  // namespace
