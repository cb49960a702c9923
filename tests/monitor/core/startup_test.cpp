// The monitor as a process: command line, start-up failures, pid file,
// signals and the debug trace.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/ircd_harness.hpp"
#include "tests/support/irc_client.hpp"
#include "tests/support/noctua_runner.hpp"
#include "tests/support/process.hpp"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

/// A configuration for a server port where nobody listens: the monitor
/// keeps running and retrying.
std::string idle_config(const std::string& extra = "") {
    NoctuaSettings s;
    s.port = free_local_port();
    s.extra_lines = extra;
    return s.config_text();
}

/// Waits until `pred` holds or the limit passes.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(20ms);
    }
    // One last look after the limit, so that a condition that came true during the final 20 ms
    // sleep still counts.
    return pred();
}

}  // namespace

TEST(Startup, VersionAndHelpNeedNoConfiguration) {
    struct Case {
        const char* option;
        std::string expected_start;
    };
    const Case cases[] = {
        {"-v", "noctua-hybrid version noctua-hybrid-v3.1.1-pre(20021229_0)\n"},
        {"-h", std::string(NOCTUA_BIN) + " [-h|-v] [-d] [-n] [-t] [-f conffile]\n-h help\n-v version\n-d debug\n"
                                         "-n nofork\n-t test the configuration and exit\n-f specify conf file\n"},
    };
    for (const auto& c : cases) {
        NoctuaProcess monitor(NOCTUA_BIN, "");
        // With its configuration file gone, the process can succeed only if the option is answered
        // before that file is needed. The missing pid file checked below shows that it also ends
        // without leaving a trace of a normal start.
        std::filesystem::remove(monitor.dir() / "etc/noctua.cf");
        monitor.start({c.option});
        EXPECT_EQ(monitor.wait_exit(10s), 0) << c.option;
        EXPECT_EQ(monitor.stdout_text(), c.expected_start) << c.option;
        EXPECT_FALSE(std::filesystem::exists(monitor.dir() / "etc/noctua.pid"));
    }
}

TEST(Startup, MissingInstallationDirectory) {
    RunOptions options;
    // The variable names the directory the monitor changes to. No installation is set up here, so
    // the program is run directly instead of through NoctuaProcess.
    options.env = {{"NOCTUA_DPATH", "/nonexistent/noctua"}};
    const auto r = run_process({NOCTUA_BIN}, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "Unable to chdir to /nonexistent/noctua: No such file or directory\nFatal Error, exiting\n");
    // Help and version need no installation directory at all.
    for (const char* option : {"-h", "-v"}) {
        const auto answer = run_process({NOCTUA_BIN, option}, options);
        EXPECT_EQ(answer.exit_status, 0) << option;
        // The second character of the option selects the expected text: 'h' in "-h" gives the
        // usage line, otherwise the version line is looked for.
        EXPECT_NE(answer.out.find(option[1] == 'h' ? "[-h|-v] [-d] [-n] [-t] [-f conffile]" : "noctua-hybrid version "),
                  std::string::npos)
            << answer.out;
    }
}

TEST(Startup, ConfigurationProblemsEndWithStatusOne) {
    struct Case {
        const char* name;
        std::string config;
        std::vector<std::string> args;
        std::string err;
    };
    // Each case stops at a different step: a named file that is absent although the default one
    // exists, an S: line with a host but no port, and a pid path inside a directory that was not
    // created. The whole of stderr is compared, so an additional message fails the test too.
    const Case cases[] = {
        {"missing -f file", idle_config(), {"-f", "etc/other.cf"},
         "GACK! I don't know who I am or anything!!\nnoctua can't find etc/other.cf file\n"},
        {"no port", "N:mon\nU:u\nI:i\nS:127.0.0.1\nO:a:b\n", {},
         "I need a port in the server line (S:) in etc/noctua.cf\n"},
        {"unwritable F: pid file", idle_config("F:nodir/x.pid\n"), {},
         "Cannot write nodir/x.pid as given in noctua.cf file\n"},
    };
    for (const auto& c : cases) {
        NoctuaProcess monitor(NOCTUA_BIN, c.config);
        monitor.start(c.args);
        EXPECT_EQ(monitor.wait_exit(10s), 1) << c.name;
        EXPECT_EQ(monitor.stderr_text(), c.err) << c.name;
    }
}

TEST(Startup, UnwritableDefaultPidFileAndTrace) {
    {
        NoctuaProcess monitor(NOCTUA_BIN, idle_config());
        // A directory in the file's place cannot be opened for writing by any user. Removing write
        // permission would not stop a test run as root.
        std::filesystem::create_directory(monitor.dir() / "etc/noctua.pid");  // not a file
        monitor.start();
        EXPECT_EQ(monitor.wait_exit(10s), 1);
        EXPECT_EQ(monitor.stderr_text(), "Cannot write noctua.pid\n");
    }
    {
        NoctuaProcess monitor(NOCTUA_BIN, idle_config());
        // With -d the trace is opened at start-up, and its file cannot be created once the
        // directory is gone.
        std::filesystem::remove_all(monitor.dir() / "logs");
        monitor.start({"-d"});
        EXPECT_EQ(monitor.wait_exit(10s), 1);
        EXPECT_EQ(monitor.stderr_text(), "Cannot create logs/noctua.log\n");
    }
}

TEST(Startup, UnknownServerHostEndsStartUp) {
    // The .invalid domain is reserved and does not resolve. The generous limit below leaves time
    // for a slow resolver to give up.
    NoctuaProcess monitor(NOCTUA_BIN, "N:mon\nU:u\nI:i\nS:no-such-host.invalid:6667\nO:a:b\n");
    monitor.start();
    EXPECT_EQ(monitor.wait_exit(30s), 1);
    EXPECT_EQ(monitor.stdout_text(), "error: unknown host: no-such-host.invalid\n");
    EXPECT_NE(monitor.file("logs/error.log").find("Could not connect to server at startup\n"), std::string::npos);
}

TEST(Startup, PidFileHoldsTheProcessIdWithOrWithoutNoFork) {
    struct Case {
        std::string extra;
        std::vector<std::string> args;
        std::string pid_path;
    };
    const Case cases[] = {{"", {}, "etc/noctua.pid"}, {"F:etc/mine.pid\n", {"-n"}, "etc/mine.pid"}};
    for (const auto& c : cases) {
        NoctuaProcess monitor(NOCTUA_BIN, idle_config(c.extra));
        monitor.start(c.args);
        // The file can exist for a moment before its content is written, so the wait is for text
        // and not for the file.
        ASSERT_TRUE(eventually([&] { return !monitor.file(c.pid_path).empty(); })) << c.pid_path;
        // The runner's own child must be the process named in the file. A monitor that had forked
        // into the background would have written another id.
        EXPECT_EQ(monitor.file(c.pid_path), std::to_string(monitor.pid()) + "\n");
        EXPECT_TRUE(monitor.alive()) << "stays in the foreground, as our child";
    }
}

TEST(Startup, TwoSigusr1LeaveTheTraceClosedWithBothMarkers) {
    NoctuaProcess monitor(NOCTUA_BIN, idle_config());
    monitor.start();
    // The default action of SIGUSR1 ends a process, so the test waits for the pid file as its sign
    // that start-up has got far enough to take signals.
    ASSERT_TRUE(eventually([&] { return !monitor.file("etc/noctua.pid").empty(); }));
    monitor.signal(SIGUSR1);
    // Pending signals of the same kind do not queue, so two sent back to back could merge into
    // one. Waiting for the first marker keeps them apart.
    ASSERT_TRUE(eventually([&] { return monitor.file("logs/noctua.log") == "Debug turned on.\n"; }))
        << monitor.file("logs/noctua.log");
    monitor.signal(SIGUSR1);
    ASSERT_TRUE(eventually([&] {
        const std::string t = monitor.file("logs/noctua.log");
        // The marker is 18 characters long with its line feed. The size check comes first because
        // t.size() - 18 would wrap around on a shorter text. Only the end is compared, which
        // allows other trace lines in between.
        return t.size() >= 18 && t.compare(t.size() - 18, 18, "Debug turned off.\n") == 0;
    })) << monitor.file("logs/noctua.log");
    EXPECT_TRUE(monitor.alive());
    const std::string t = monitor.file("logs/noctua.log");
    // rfind from position 0 can match just at the start, so this tests the prefix. The search
    // below begins at 1 to skip that first marker and would find a second one.
    EXPECT_EQ(t.rfind("Debug turned on.\n", 0), 0u);
    EXPECT_EQ(t.find("Debug turned on.", 1), std::string::npos);
}

TEST(Startup, SighupReloadsTheUserlistAndAsksTheServer) {
    IrcdServer server;
    server.start();
    NoctuaSettings s;
    s.port = server.port();
    NoctuaProcess monitor(NOCTUA_BIN, s.config_text());
    monitor.start();
    IrcClient watch(server.port(), "127.0.0.2");
    watch.register_as("watcher");
    watch.oper_up("monitor", "operpass");
    // The watcher becomes an oper and sets this mode before the signal is sent, so that the
    // server's notices about STATS requests reach it.
    watch.send("MODE watcher :+y");
    // Wait until the monitor is on the server.
    bool present = false;
    // ISON is answered with numeric 303, whose last word is the nickname if it is online. No reply
    // within 2 s, or any other last word, means another try after 200 ms. With prompt replies the
    // 50 tries last about 10 s.
    for (int i = 0; i < 50 && !present; ++i) {
        watch.send("ISON mon");
        auto r = watch.wait_for([](const std::string& l) { return irc_words(l).size() > 1 && irc_words(l)[1] == "303"; }, 2s);
        present = r && irc_words(*r).back() == "mon";
        if (!present) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(present) << server.log_text();
    monitor.signal(SIGHUP);
    EXPECT_TRUE(watch.wait_for_text("STATS Y requested by mon", 10s));
    EXPECT_TRUE(watch.wait_for_text("STATS O requested by mon", 10s));
    EXPECT_TRUE(monitor.alive());
}

TEST(Startup, SecretsStayOutOfLogsAndTrace) {
    IrcdServer server;
    server.start();
    NoctuaSettings s;
    s.port = server.port();
    // The oper password and the userlist hash are set here to the same words that the final loop
    // searches for.
    s.oper_password = "operpass";
    NoctuaProcess monitor(NOCTUA_BIN, s.config_text(), "O:*@127.0.0.1:admin:$1$userlisthash:M\n");
    // Tracing from the start puts the login to the server into the trace, where the password line
    // would show.
    monitor.start({"-d"});
    IrcClient watch(server.port(), "127.0.0.2");
    watch.register_as("watcher");
    bool present = false;
    for (int i = 0; i < 50 && !present; ++i) {
        watch.send("ISON mon");
        auto r = watch.wait_for([](const std::string& l) { return irc_words(l).size() > 1 && irc_words(l)[1] == "303"; }, 2s);
        present = r && irc_words(*r).back() == "mon";
        if (!present) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(present);
    monitor.signal(SIGHUP);  // reloads the userlist, with its trace
    // A fixed pause, with no condition to poll, gives the monitor time to handle the signal before
    // its link goes down.
    std::this_thread::sleep_for(1500ms);
    server.stop();  // the link closes: error log entries
    ASSERT_TRUE(eventually([&] { return !monitor.file("logs/error.log").empty(); }));
    const std::string trace = monitor.file("logs/noctua.log");
    // These two checks give the search below its meaning: the trace must really contain the masked
    // PASS line and the userlist loading, or finding no secret in it would prove nothing.
    EXPECT_NE(trace.find("<PASS ***"), std::string::npos) << trace;
    EXPECT_NE(trace.find("load_a_user()"), std::string::npos) << trace;
    // Going through the directory covers each log the run produced, whatever its name, and not
    // just the two read above.
    for (const auto& entry : std::filesystem::directory_iterator(monitor.dir() / "logs")) {
        const std::string text = read_file(entry.path());
        for (const char* secret : {"monitorpass", "operpass", "userlisthash"})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << entry.path();
    }
}
