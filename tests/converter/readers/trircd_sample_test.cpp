// The sample directory examples/trircd: the generator still writes it byte
// for byte, and the program converts it into the reviewed golden document.
#include <gtest/gtest.h>

#include <filesystem>

#include "testdata/trircd_samples.hpp"
#include "tests/support/process.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::RunOptions;

const fs::path sample_dir = fs::path(EXAMPLES_DIR) / "trircd";

TEST(TrircdSample, GeneratorWritesTheShippedFiles) {
    testing_support::TempDir dir;
    trircd_write(dir.path().string(), trircd_sample());
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(sample_dir)) {
        ++files;
        EXPECT_EQ(read_file(dir.path() / entry.path().filename()), read_file(entry.path())) << entry.path();
    }
    EXPECT_EQ(files, std::size(trircd_file_names));
}

TEST(TrircdSample, ConvertsToTheGoldenDocument) {
    const std::string golden = read_file(fs::path(SOURCE_DIR) / "tests/converter/readers/golden/trircd.xml");
    ASSERT_FALSE(golden.empty());
    RunOptions options;
    options.env["CARRYOVER_NOW"] = "1200000000";
    for (std::vector<std::string> args : {std::vector<std::string>{CARRYOVER_BIN, sample_dir.string()},
                                          {CARRYOVER_BIN, "+trircd-4.26", sample_dir.string()},
                                          {CARRYOVER_BIN, "+TRIRCD-4.26", sample_dir.string()}}) {
        SCOPED_TRACE(args[1]);
        auto r = run_process(args, options);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, golden);
        EXPECT_EQ(testing_support::xml_problems(r.out), "");
        std::string warnings =
            "Warning: passwords are encrypted; be sure to be sure to enable the MD5\n"
            "         encryption module in your Services configuration.\n"
            "Warning: Founder Zed for channel #oldclub not found\n"
            "Warning: Successor Carol for channel #help is the same as the founder, clearing\n"
            "Warning: autokick count mismatch (chan.db: 0, cforbid.db: 1); databases may be corrupt\n"
            "Warning: cforbid data for nonexistent channel #oldclub, ignoring\n";
        if (args.size() == 2) warnings = "Found trircd-4.26 databases\n" + warnings;
        EXPECT_EQ(r.err, warnings);
    }
}

}  // namespace
