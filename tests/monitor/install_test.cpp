// `cmake --install` lays out the installation directory, the example
// module included, without touching a real configuration.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "monitor/core/state.hpp"
#include "tests/monitor/installed_tree.hpp"
#include "tests/support/process.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

// The site's own noctua.cf is put in place before the install runs, so reading it back afterwards
// proves that the install leaves an existing file alone.
TEST(Install, LaysOutTheDirectoryAndKeepsRealConfiguration) {
    const auto tree = monitor_test::empty_tree();
    const fs::path& root = tree->root;
    // The path is taken relative to DESTDIR, so the leading slash of the installation directory
    // has to go: with /opt/noctua the file lands in <DESTDIR>/opt/noctua/etc/noctua.cf, the same
    // place as root / "etc/noctua.cf" read below.
    tree->dest.write(fs::path(tree->dpath).relative_path().string() + "/etc/noctua.cf", "N:mine\n");

    const auto r = monitor_test::install(*tree);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    for (const char* entry :
         {"bin/noctua", "etc/noctua.cf.example", "etc/userlist.cf.example", "logs", "help", "modules/example.so"})
        EXPECT_TRUE(fs::exists(root / entry)) << entry;
    EXPECT_TRUE(fs::is_directory(root / "logs"));
    EXPECT_TRUE(fs::is_regular_file(root / "modules/example.so"));
    EXPECT_EQ(read_file(root / "etc/noctua.cf"), "N:mine\n");
    // The example is laid out under its own name and no live user list is made from it.
    EXPECT_FALSE(fs::exists(root / "etc/userlist.cf"));
    // Every help file of the source tree, as it is there.
    const fs::path help_source = fs::path(SOURCE_DIR) / "monitor/help";
    // Counted so that the loop cannot pass without comparing anything, as it would with an empty
    // source directory.
    std::size_t help_files = 0;
    for (const auto& entry : fs::directory_iterator(help_source)) {
        const fs::path installed = root / "help" / entry.path().filename();
        EXPECT_EQ(read_file(installed), read_file(entry.path())) << installed;
        ++help_files;
    }
    EXPECT_GT(help_files, 1u);

    // The installed program runs from its directory.
    RunOptions run;
    // Points the program at the staged tree instead of the directory the build was configured
    // with.
    run.env = {{"NOCTUA_DPATH", root.string()}};
    const auto v = run_process({(root / "bin/noctua").string(), "-v"}, run);
    EXPECT_EQ(v.exit_status, 0);
    EXPECT_EQ(v.out, "noctua-hybrid version noctua-hybrid-v3.1.1-pre(20021229_0)\n");
}

TEST(Install, RestartPathFollowsTheInstallationDirectory) {
    setenv("NOCTUA_DPATH", "/srv/irc/noctua", 1);
    EXPECT_EQ(install_dir(), "/srv/irc/noctua");
    EXPECT_EQ(restart_path(), "/srv/irc/noctua/bin/noctua");
    unsetenv("NOCTUA_DPATH");
    // With the variable gone the result changes within the same process, so the environment is
    // consulted on each call and not remembered from the first one.
    EXPECT_EQ(restart_path(), install_dir() + "/bin/noctua");
    EXPECT_NE(install_dir(), "/srv/irc/noctua");
}

TEST(Install, ExampleFilesAreAcceptedByTheReader) {
    // The commented example must itself be a valid configuration.
    monitor_config config;
    std::string problems;
    EXPECT_TRUE(parse_config_file(std::string(SOURCE_DIR) + "/examples/noctua/noctua.cf.example", config, problems))
        << problems;
    EXPECT_EQ(config.nick, "noctua");
}
