// The server link over TLS against the real ircd-hybrid 8 and its TLS
// listener: the operator blocks that require TLS or a client certificate,
// the pinned fingerprint and the CA check, failures that never fall back to
// plain text, and the reconnection after a restart.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "monitor/core/ascii_case.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/unique_fd.hpp"
#include "monitor/irc/own_nick.hpp"
#include "tests/monitor/hybrid8_fixture.hpp"
#include "tests/support/tls_files.hpp"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

/// Seconds added to the monitor's clock, so that a test need not wait for
/// the 30-second reconnect.
std::time_t clock_skew = 0;
std::time_t skewed_clock() { return std::time(nullptr) + clock_skew; }

std::string lower(std::string text) {
    for (char& c : text) c = ascii_lower(c);
    return text;
}

/// A TCP relay on 127.0.0.1 that passes one connection on to `target_port`
/// and keeps every byte the client sent; turned by `pump`.
class RecordingRelay {
public:
    explicit RecordingRelay(int target_port) : target_port_(target_port) {
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::listen(listener_.get(), 4) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
            throw std::runtime_error("relay listener");
        port_ = ntohs(sa.sin_port);
    }
    int port() const { return port_; }
    const std::string& from_client() const { return from_client_; }
    int connections() const { return connections_; }

    /// Accepts and forwards whatever is ready, without waiting.
    void pump() {
        if (const int c = ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK); c >= 0) {
            ++connections_;
            client_.reset(c);
            server_.reset(::socket(AF_INET, SOCK_STREAM, 0));
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sa.sin_port = htons(static_cast<std::uint16_t>(target_port_));
            if (::connect(server_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) server_.reset();
            else ::fcntl(server_.get(), F_SETFL, O_NONBLOCK);
        }
        if (!client_ || !server_) return;
        forward(client_, server_, &from_client_);
        if (client_ && server_) forward(server_, client_, nullptr);
    }

private:
    void forward(unique_fd& from, unique_fd& to, std::string* record) {
        char buf[16384];
        const ssize_t n = ::recv(from.get(), buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
            client_.reset();
            server_.reset();
            return;
        }
        if (n < 0) return;
        if (record) record->append(buf, static_cast<std::size_t>(n));
        [[maybe_unused]] ssize_t sent = ::send(to.get(), buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
    }

    int target_port_;
    int port_ = 0;
    unique_fd listener_, client_, server_;
    std::string from_client_;
    int connections_ = 0;
};

class TlsLink : public monitor_test::LiveHybrid8Test {
protected:
    TlsLink() : LiveHybrid8Test(tls_options()) {}
    static void SetUpTestSuite() {
        certificates_ = new TempDir;
        client_ = new TlsFiles(make_certificate(certificates_->path(), "monitor", "noctua test client"));
    }
    static void TearDownTestSuite() {
        delete client_;
        delete certificates_;
        client_ = nullptr;
        certificates_ = nullptr;
    }
    static IrcdOptions tls_options() {
        IrcdOptions o = default_options();
        o.tls = true;
        o.oper_certificate_fingerprint = client_->fingerprint;
        return o;
    }
    void TearDown() override {
        unsetenv("SSL_CERT_FILE");
        clock_skew = 0;
        LiveHybrid8Test::TearDown();
    }

    /// The configuration lines of a TLS link to `host` at `port` (the TLS
    /// listener when 0), opering through `oper` with `password`.
    std::string tls_lines(const std::string& oper, const std::string& password, const std::string& more,
                          int port = 0, const std::string& host = "127.0.0.1") const {
        return fmt::format("S:{}:{}:monitorpass\nO:{}:{}\nT:on\n{}", host, port ? port : server_.tls_port(), oper,
                           password, more);
    }
    std::string pinned() const { return "T:fingerprint:" + server_.tls_files().fingerprint + "\n"; }
    std::string client_certificate() const {
        return fmt::format("T:certificate:{}\nT:key:{}\n", client_->certificate.string(), client_->key.string());
    }
    /// Starts the monitor on `lines` without waiting for anything.
    void start_only(const std::string& lines) {
        connect_monitor(lines);
        state().clock = skewed_clock;
    }
    std::string error_log() const { return read_file(dir_.path() / "logs/error.log"); }

    static TempDir* certificates_;
    static TlsFiles* client_;
};

TempDir* TlsLink::certificates_ = nullptr;
TlsFiles* TlsLink::client_ = nullptr;

struct OperCase {
    const char* name;
    const char* oper;
    const char* password;
    bool with_client_certificate;
    bool opers;
};

void PrintTo(const OperCase& c, std::ostream* os) { *os << c.name; }

class TlsOperBlocks : public TlsLink, public ::testing::WithParamInterface<OperCase> {};

}  // namespace

TEST_P(TlsOperBlocks, OperOnlyThroughWhatTheBlockRequires) {
    const OperCase& c = GetParam();
    start_only(tls_lines(c.oper, c.password, pinned() + (c.with_client_certificate ? client_certificate() : "")));
    auto& link = state().link;
    // The link registers either way: TLS carried it.
    ASSERT_TRUE(run_until([&] { return !link.server_name.empty(); }, 15s)) << error_log() << trace();
    const bool opered = run_until([&] { return link.opered; }, c.opers ? 15s : 3s);
    EXPECT_EQ(opered, c.opers) << trace();
    if (!c.opers) {
        EXPECT_NE(read_file(server_.dir() / "oper.log").find("client certificate fingerprint mismatch"),
                  std::string::npos)
            << read_file(server_.dir() / "oper.log");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Link, TlsOperBlocks,
    ::testing::Values(OperCase{"TlsRequired", "tlsoper", "tlsoperpass", false, true},
                      OperCase{"CertificateBound", "certoper", "certoperpass", true, true},
                      OperCase{"CertificateBoundWithoutCertificate", "certoper", "certoperpass", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TlsLink, DetectionAndReportsWorkOverTheEncryptedLink) {
    start_monitor(tls_lines("tlsoper", "tlsoperpass", pinned() + "A:clone:kline ircwarn dccwarn:Clones are prohibited\n"));
    ASSERT_TRUE(state().link.server && state().link.server->tls);
    std::vector<std::unique_ptr<IrcClient>> clones;
    for (const char* nick : {"tclone1", "tclone2", "tclone3"}) clones.push_back(client(nick, "cl", "127.0.1.6"));
    // Read from the server over TLS, said in the channel and the chat over
    // TLS, and the K-line the server confirms was sent over TLS too.
    ASSERT_TRUE(channel_line("Possible clones from 127.0.1.6 detected: 3 connects in")) << trace();
    ASSERT_TRUE(chat_line("Possible clones from 127.0.1.6")) << chat_seen_;
    for (auto& c : clones) EXPECT_TRUE(c->wait_for_text("ERROR :Closing Link", 5s));
    EXPECT_TRUE(state().link.opered);
}

TEST_F(TlsLink, WrongPinnedFingerprintGivesNoLinkAndNoPlainText) {
    RecordingRelay relay(server_.tls_port());
    start_only(tls_lines("tlsoper", "tlsoperpass", "T:fingerprint:" + std::string(64, '0') + "\n", relay.port()));
    // An oper's command while the link is still coming up: it must not go
    // out in the clear, nor into the handshake.
    send_to_server("LOCOPS :plaintext probe");
    run_until([&] { relay.pump(); return false; }, 30ms);
    send_to_server("LOCOPS :plaintext probe");
    const bool refused = run_until(
        [&] {
            relay.pump();
            return error_log().find("certificate fingerprint mismatch") != std::string::npos;
        },
        10s);
    ASSERT_TRUE(refused) << error_log() << trace();
    // The log names the check and what the server showed.
    const std::string log = error_log();
    EXPECT_NE(log.find("TLS link to 127.0.0.1 refused: certificate fingerprint mismatch: the server presented " +
                       lower(server_.tls_files().fingerprint)),
              std::string::npos)
        << log;
    // A few more turns: nothing but the handshake ever left the monitor.
    run_until([&] { relay.pump(); return false; }, 500ms);
    EXPECT_EQ(relay.connections(), 1);
    ASSERT_FALSE(relay.from_client().empty());
    EXPECT_EQ(relay.from_client()[0], '\x16');  // a TLS handshake record
    for (const char* plain : {"PASS ", "USER ", "NICK ", "monitorpass", "tlsoperpass", "plaintext probe"})
        EXPECT_EQ(relay.from_client().find(plain), std::string::npos) << plain;
    EXPECT_EQ(state().link.server, nullptr);
    EXPECT_GE(find_event(reconnect, 0), 0);
}

struct VerifyCase {
    const char* name;
    const char* host;   // the S: host
    bool trust_server;  // the server's certificate is the trusted CA
    const char* logged; // empty: the link opers
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

class TlsVerification : public TlsLink, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(TlsVerification, WithoutAPinTheCasAndTheHostDecide) {
    const VerifyCase& c = GetParam();
    if (c.trust_server) setenv("SSL_CERT_FILE", server_.tls_files().certificate.c_str(), 1);
    start_only(tls_lines("tlsoper", "tlsoperpass", "", 0, c.host));
    if (std::string(c.logged).empty()) {
        EXPECT_TRUE(run_until([] { return state().link.opered; }, 15s)) << error_log() << trace();
        return;
    }
    EXPECT_TRUE(run_until([&] { return error_log().find(c.logged) != std::string::npos; }, 10s))
        << error_log() << trace();
    EXPECT_FALSE(state().link.opered);
}

INSTANTIATE_TEST_SUITE_P(
    Link, TlsVerification,
    ::testing::Values(VerifyCase{"TrustedAndNamed", "127.0.0.1", true, ""},
                      VerifyCase{"TrustedButAnotherName", "localhost", true,
                                 "refused: certificate verification failed: hostname mismatch"},
                      VerifyCase{"SelfSignedAndUntrusted", "127.0.0.1", false,
                                 "refused: certificate verification failed: self-signed certificate"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TlsLink, LinkComesBackOverTlsAfterTheServerRestarts) {
    start_monitor(tls_lines("tlsoper", "tlsoperpass", pinned()));
    state().clock = skewed_clock;
    server_.stop();
    ASSERT_TRUE(run_until([] { return !state().link.opered; }, 10s));
    server_.start();
    clock_skew += RECONNECT_DELAY_MAX + 1;  // past whatever delay the reconnect took
    ASSERT_TRUE(run_until([] { return state().link.opered; }, 20s)) << error_log() << trace();
    ASSERT_TRUE(state().link.server && state().link.server->tls);
}

struct FromCase {
    const char* name;
    const char* host;     // the S: host
    const char* extra;    // more configuration lines
    const char* address;  // where the server sees the monitor
};

void PrintTo(const FromCase& c, std::ostream* os) { *os << c.name; }

class TlsLinkFrom : public TlsLink, public ::testing::WithParamInterface<FromCase> {};

TEST_P(TlsLinkFrom, VirtualHostAndIpv6AsOnAPlainLink) {
    const FromCase& c = GetParam();
    if (std::string(c.host) == "::1" && !ipv6_loopback_available()) GTEST_SKIP() << "no ::1 here";
    // Verified by name: the certificate names 127.0.0.1 and ::1.
    setenv("SSL_CERT_FILE", server_.tls_files().certificate.c_str(), 1);
    start_monitor(tls_lines("tlsoper", "tlsoperpass", c.extra, 0,
                            std::string(c.host).find(':') == std::string::npos ? c.host
                                                                                : "[" + std::string(c.host) + "]"));
    ASSERT_TRUE(state().link.server && state().link.server->tls);
    // The monitor traced itself: its own record holds the address the
    // server saw.
    const UserEntry* self = find_user_by_nick("mon");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(std::string(self->ip.view()), c.address);
}

INSTANTIATE_TEST_SUITE_P(
    Link, TlsLinkFrom,
    ::testing::Values(FromCase{"FromTheVirtualHost", "127.0.0.1", "V:127.0.0.5\n", "127.0.0.5"},
                      FromCase{"OverIpv6", "::1", "", "::1"}),
    [](const auto& info) { return std::string(info.param.name); });


TEST_F(TlsLink, RefusedConnectIsLoggedAndRetriedLikeAPlainOne) {
    start_only(tls_lines("tlsoper", "tlsoperpass", pinned(), free_local_port()));
    ASSERT_TRUE(run_until([&] { return error_log().find("TLS link to 127.0.0.1 failed: Connection refused") !=
                                       std::string::npos; },
                          10s))
        << error_log();
    EXPECT_EQ(state().link.server, nullptr);
    EXPECT_GE(find_event(reconnect, 0), 0);
}
