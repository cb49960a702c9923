// noctua -t: the shipped examples pass without a connection or a pid file,
// and each broken file gets exactly one line naming its file, line and
// problem.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "monitor/core/unique_fd.hpp"
#include "tests/support/noctua_runner.hpp"
#include "tests/support/process.hpp"
#include "tests/support/tls_files.hpp"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

/// A listening socket on 127.0.0.1 that nobody accepts from.
struct Listener {
    // Non-blocking, so that connected() can ask for a waiting client and return at once. On a
    // blocking socket the accept would hang in the very case the tests want, where nobody has
    // connected.
    unique_fd fd{::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)};
    int port = 0;
    Listener() {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        // The zeroed sockaddr leaves sin_port at 0, so the kernel picks a free port and
        // getsockname reads it back. Parallel runs therefore do not fight over a fixed number. A
        // failed socket() needs no check of its own, as bind then fails on the bad descriptor and
        // the constructor throws.
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd.get(), 4) != 0 ||
            ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
            throw std::runtime_error("listener");
        port = ntohs(sa.sin_port);
    }
    /// True when somebody has connected.
    bool connected() const {
        // The kernel completes a handshake into the listen queue without any accept, so a
        // connection made while noctua ran is still found afterwards. Each successful call takes
        // one connection off the queue, so the question is not repeatable.
        const int c = ::accept(fd.get(), nullptr, nullptr);
        if (c >= 0) ::close(c);
        return c >= 0;
    }
};

// The first five lines of every case: N:, U:, I:, S:, O:.
std::string base(int port, const std::string& extra = "") {
    NoctuaSettings s;
    s.port = port;
    s.extra_lines = extra;
    return s.config_text();
}

/// Runs `noctua -t` in the monitor's directory.
ProcessResult check(NoctuaProcess& monitor, const std::vector<std::string>& more = {}) {
    // Further arguments go after -t, as with {"-f", "etc/other.cf"}. The NoctuaProcess is not
    // started here: it serves as the owner of the directory with the two files.
    std::vector<std::string> args = {NOCTUA_BIN, "-t"};
    args.insert(args.end(), more.begin(), more.end());
    RunOptions options;
    // The program finds its files through this directory, which is why the messages can name them
    // by relative paths such as etc/noctua.cf.
    options.env["NOCTUA_DPATH"] = monitor.dir().string();
    options.timeout = 30s;
    return run_process(args, options);
}

}  // namespace

TEST(ConfigCheck, ShippedExamplesPassWithoutConnectingOrAPidFile) {
    // The two parts are joined as adjacent string literals, so EXAMPLES_DIR has to be defined as a
    // quoted literal and not as an expression.
    const std::string examples = EXAMPLES_DIR "/noctua/";
    NoctuaProcess monitor(NOCTUA_BIN, read_file(examples + "noctua.cf.example"),
                          read_file(examples + "userlist.cf.example"));
    const auto r = check(monitor);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "etc/noctua.cf and etc/userlist.cf: no problems found\n");
    EXPECT_FALSE(std::filesystem::exists(monitor.dir() / "etc/noctua.pid"));

    // A complete file whose server listens here: still nobody connects.
    Listener server;
    const std::string hash = "$5$saltsalt$0IyaXrmV7.sGNS6tirgqHLqX/G.FBvgkYA.lpPdS5sA";
    // Several of these lines are the valid twins of cases in the next test: an ascending D: range
    // against 3000:2000, an IPv6 mask in brackets against a bare one, an E: line with a mask
    // against an empty one. A check that became too strict would fail here.
    NoctuaProcess other(NOCTUA_BIN, base(server.port, "T:on\nD:2000:2010\n"),
                        "O:*@127.0.0.1:admin:" + hash + ":MK\nO:[*@2001:db8::/32]:dave:" + hash +
                            ":K\nE:clone:[*@2001:db8:5::/48]\n");
    const auto again = check(other);
    EXPECT_EQ(again.exit_status, 0) << again.err;
    // Asked after check() has returned, when noctua has exited and any connection it made would be
    // waiting in the queue. The exit status alone could not tell, since a connection to this
    // listener would succeed.
    EXPECT_FALSE(server.connected());
    EXPECT_FALSE(std::filesystem::exists(other.dir() / "etc/noctua.pid"));
}

TEST(ConfigCheck, EachBrokenFileGetsOnePreciseLine) {
    // Has to outlive the loop at the end, because the cases hold paths into this directory and not
    // the contents of the files.
    TempDir certs;
    const TlsFiles client = make_certificate(certs.path(), "client", "noctua test");
    const std::string garbage = certs.write("garbage.pem", "not a certificate\n").string();
    // A second valid pair, of which the key is used. Certificate and key are each sound on their
    // own, so the case that mixes them can fail on the comparison of the two alone.
    const TlsFiles other = make_certificate(certs.path(), "other", "someone else");
    const std::string good_hash = "$5$saltsalt$0IyaXrmV7.sGNS6tirgqHLqX/G.FBvgkYA.lpPdS5sA";
    struct Case {
        const char* name;
        std::string config;    // etc/noctua.cf
        std::string userlist;  // etc/userlist.cf
        std::string expected;  // the one line on standard error
    };
    // Nothing has to listen on this port, since -t makes no connection.
    const int port = 6667;
    const Case cases[] = {
        {"unknown letter", base(port, "X:what\n"), "", "etc/noctua.cf:6: unknown line \"X:\" (ignored)"},
        {"missing nick", "U:u\nI:i\nS:127.0.0.1:6667\nO:a:b\n", "", "etc/noctua.cf:0: I need a nick (N:)"},
        {"bad port", "N:mon\nU:u\nI:i\nS:127.0.0.1:66000\nO:a:b\n", "",
         "etc/noctua.cf:4: bad port \"66000\" in S: (a number from 1 to 65535)"},
        {"oper password too long", "N:mon\nU:u\nI:i\nS:127.0.0.1:6667\nO:a:" + std::string(80, 'p') + "\n", "",
         "etc/noctua.cf:5: O: password longer than 79 characters: it is cut and cannot match"},
        {"unresolvable server", "N:mon\nU:u\nI:i\nS:no-such-host.invalid:6667\nO:a:b\n", "",
         "etc/noctua.cf:4: the server host no-such-host.invalid does not resolve"},
        {"R: naming a nick", base(port, "R:OperServ:OperServ@services.example.net\n"), "",
         "etc/noctua.cf:6: R: names the services server first, and OperServ is no server name (for example "
         "R:services.example.net:OperServ@services.example.net)"},
        {"A: naming no action", base(port, "A:nosuchaction:kline:x\n"), "",
         "etc/noctua.cf:6: A: names no action \"nosuchaction\" (line ignored)"},
        {"unreadable certificate", base(port, "T:on\nT:certificate:etc/absent.crt\n"), "",
         "etc/noctua.cf:7: cannot read the T:certificate file etc/absent.crt: No such file or directory"},
        {"short fingerprint", base(port, "T:on\nT:fingerprint:ABCDEF\n"), "",
         "etc/noctua.cf:7: T:fingerprint needs the SHA-256 of the server's certificate: 64 hex digits"},
        {"unknown T: setting", base(port, "T:on\nT:ciphers:ALL\n"), "",
         "etc/noctua.cf:7: unknown T: setting \"ciphers\" (on, fingerprint, certificate or key)"},
        {"T: without T:on", base(port, "T:fingerprint:" + std::string(64, 'a') + "\n"), "",
         "etc/noctua.cf:6: T: settings without T:on: the link would not use TLS"},
        {"key of another certificate",
         base(port, "T:on\nT:certificate:" + client.certificate.string() + "\nT:key:" + other.key.string() + "\n"),
         "",
         "etc/noctua.cf:8: the client key " + other.key.string() + " does not belong to the certificate " +
             client.certificate.string()},
        {"not a certificate", base(port, "T:on\nT:certificate:" + garbage + "\n"), "",
         "etc/noctua.cf:7: cannot load the client certificate " + garbage},
        {"mask for every host", base(port), "O:*@*:admin:" + good_hash + ":MK\n",
         "etc/userlist.cf:1: mask *@* matches every host: it is refused"},
        {"placeholder hash", base(port), "# opers\nO:*@127.0.0.1:admin:$5$saltsalt$REPLACE.ME:MK\n",
         "etc/userlist.cf:2: password of admin is no crypt(3) hash that libcrypt knows: it cannot match"},
        {"three fields", base(port), "O:*@127.0.0.1:admin:" + good_hash + "\n",
         "etc/userlist.cf:1: O: needs user@host:name:password:flags, all non-empty (line ignored)"},
        {"cut user mask", base(port), "O:averyverylonguser@127.0.0.1:admin:" + good_hash + ":MK\n",
         "etc/userlist.cf:1: user part of averyverylonguser@127.0.0.1 is longer than 9 characters: it is cut to "
         "averyvery"},
        {"IPv6 mask without brackets", base(port), "O:*@2001:db8::/32:dave:" + good_hash + ":K\n",
         "etc/userlist.cf:1: O: line of 6 fields (a mask with \":\" is written in brackets; line ignored)"},
        {"bad D: range", base(port, "D:3000:2000\n"), "",
         "etc/noctua.cf:6: bad D: range (two ports from 1024 to 65535, the first not above the second; line ignored)"},
        {"empty exemption mask", base(port), "E:clone:\n", "etc/userlist.cf:1: E: needs actions:user@host (line ignored)"},
        {"unknown userlist line", base(port), "X:what\n", "etc/userlist.cf:1: unknown line \"X:\" (ignored)"},
    };
    for (const auto& c : cases) {
        NoctuaProcess monitor(NOCTUA_BIN, c.config, c.userlist);
        const auto r = check(monitor);
        // Problems that merely cause a line to be ignored, such as X:what, count as failures here
        // as well: -t ends with 1 for them.
        EXPECT_EQ(r.exit_status, 1) << c.name;
        // One line; where the library words it, the line begins as given.
        ASSERT_FALSE(r.err.empty()) << c.name;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        // Compares the beginning, so the library's own words may follow. If the message is shorter
        // than expected, substr returns what there is and the comparison fails without an
        // exception.
        EXPECT_EQ(r.err.substr(0, c.expected.size()), c.expected) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

TEST(ConfigCheck, DashFNamesTheFileChecked) {
    NoctuaProcess monitor(NOCTUA_BIN, base(6667));
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before check() starts the program.
    std::ofstream(monitor.dir() / "etc/other.cf") << base(6667, "Z:what\n");
    // The path is relative to the monitor's directory, where the file was just written. The two
    // files differ in the Z: line, so the failure here and the pass below show which one was read.
    const auto r = check(monitor, {"-f", "etc/other.cf"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "etc/other.cf:6: unknown line \"Z:\" (ignored)\n");
    const auto plain = check(monitor);
    EXPECT_EQ(plain.exit_status, 0) << plain.err;
}

TEST(ConfigCheck, StartUpRefusesAnUnusableTlsSetting) {
    // Not silently plain text, and not a link that can never come up.
    for (const std::string& lines : std::vector<std::string>{"T:fingerprint:" + std::string(64, 'a') + "\n", "T:on\nT:key:etc/absent.key\n"}) {
        // The first text has a fingerprint but no T:on; the second turns TLS on with a key file
        // that does not exist. Both are tried by a real start, not by -t.
        NoctuaProcess monitor(NOCTUA_BIN, base(6667, lines));
        monitor.start();
        // A monitor that accepted the setting would keep running, so the wait is bounded and the
        // status must be 1. Only after the exit are the error text and the pid file looked at.
        EXPECT_EQ(monitor.wait_exit(10s), 1) << lines;
        EXPECT_NE(monitor.stderr_text().find("etc/noctua.cf:"), std::string::npos) << monitor.stderr_text();
        EXPECT_FALSE(std::filesystem::exists(monitor.dir() / "etc/noctua.pid"));
    }
}
