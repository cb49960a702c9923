// The sample directory examples/anope: the generator still writes it byte
// for byte, and the program converts it into the reviewed golden document.
#include <gtest/gtest.h>

#include <filesystem>

#include "testdata/epona_samples.hpp"
#include "tests/support/process.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::RunOptions;

const fs::path sample_dir = fs::path(EXAMPLES_DIR) / "anope";

TEST(EponaSample, GeneratorWritesTheShippedFiles) {
    testing_support::TempDir dir;
    epona_write(dir.path().string(), epona_sample());
    for (const char* name : {"nick.db", "chan.db", "oper.db", "exception.db", "news.db", "bot.db"}) {
        EXPECT_EQ(read_file(dir.path() / name), read_file(sample_dir / name)) << name;
    }
}

TEST(EponaSample, ConvertsToTheGoldenDocument) {
    const std::string golden = read_file(fs::path(SOURCE_DIR) / "tests/converter/readers/golden/anope.xml");
    ASSERT_FALSE(golden.empty());
    RunOptions options;
    options.env["CARRYOVER_NOW"] = "1200000000";
    for (std::vector<std::string> args : {std::vector<std::string>{CARRYOVER_BIN, sample_dir.string()},
                                          {CARRYOVER_BIN, "+anope", sample_dir.string()},
                                          {CARRYOVER_BIN, "+epona", sample_dir.string()}}) {
        SCOPED_TRACE(args[1]);
        auto r = run_process(args, options);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, golden);
        EXPECT_EQ(testing_support::xml_problems(r.out), "");
        std::string warnings =
            "Warning: Founder Zed for channel #oldclub not found\n"
            "Warning: Successor Carol for channel #help is the same as the founder, clearing\n";
        if (args.size() == 2) warnings = "Found Epona/Anope 1.4.1+ databases\n" + warnings;
        EXPECT_EQ(r.err, warnings);
    }
}

}  // namespace
