// The encrypted byte layer under the loop, against a TLS server end made in
// the test on the other side of a socket pair: bytes the session holds are
// delivered without new socket traffic, and writes that do not fit are
// taken up again from wherever the caller keeps the rest.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "monitor/config/config.hpp"
#include "monitor/core/main_loop.hpp"
#include "monitor/core/transport.hpp"
#include "tests/monitor/monitor_fixture.hpp"
#include "tests/support/tls_files.hpp"

using monitor_test::MonitorTest;
using testing_support::make_certificate;
using testing_support::TlsFiles;

namespace {

std::vector<std::string> lines;
void note_line(connection& c) { lines.emplace_back(current_line(c)); }

/// The server end of a TLS session on one end of a socket pair; the
/// monitor's connection holds the other end.
class TlsTransport : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        lines.clear();
        files_ = make_certificate(dir_.path(), "server", "irc.test");
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        peer_ = fds[1];
        ctx_ = SSL_CTX_new(TLS_server_method());
        ASSERT_EQ(SSL_CTX_use_certificate_file(ctx_, files_.certificate.c_str(), SSL_FILETYPE_PEM), 1);
        ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx_, files_.key.c_str(), SSL_FILETYPE_PEM), 1);
        server_ = SSL_new(ctx_);
        SSL_set_fd(server_, peer_);
        SSL_set_accept_state(server_);

        conn_ = make_connection();
        conn_->fd.reset(fds[0]);
        tls_settings settings;
        settings.on = true;
        settings.fingerprint = ascii_lower_copy(files_.fingerprint);
        std::string error;
        conn_->tls = tls_session_new(conn_->fd.get(), settings, "127.0.0.1", error);
        ASSERT_TRUE(conn_->tls) << error;
        // Both ends take turns until the handshake is through.
        tls_step step = tls_step::want_read;
        for (int turn = 0; turn < 50 && step != tls_step::done; ++turn) {
            step = tls_handshake(*conn_->tls, error);
            ASSERT_NE(step, tls_step::failed) << error;
            SSL_do_handshake(server_);
        }
        ASSERT_EQ(step, tls_step::done);
        conn_->kind = KIND_SERVER;
        conn_->read = note_line;
    }
    void TearDown() override {
        SSL_free(server_);
        SSL_CTX_free(ctx_);
        ::close(peer_);
        MonitorTest::TearDown();
    }
    static std::string ascii_lower_copy(std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    /// The server end's records of `text` (one when it is short), taken
    /// from memory instead of being sent: the test decides when and where
    /// the bytes are cut on their way.
    std::string records_of(const std::string& text) {
        BIO* out = BIO_new(BIO_s_mem());
        SSL_set0_wbio(server_, out);
        EXPECT_EQ(SSL_write(server_, text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
        std::string wire(static_cast<std::size_t>(BIO_ctrl_pending(out)), '\0');
        EXPECT_EQ(BIO_read(out, wire.data(), static_cast<int>(wire.size())), static_cast<int>(wire.size()));
        return wire;
    }
    /// What the server end can read now.
    std::string server_reads() {
        std::string got;
        char buf[16384];
        int n;
        while ((n = SSL_read(server_, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
        return got;
    }

    TlsFiles files_;
    int peer_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* server_ = nullptr;
    connection* conn_ = nullptr;
};

}  // namespace

TEST_F(TlsTransport, LinesHeldInsideTheSessionArriveWithoutNewBytes) {
    // One record of 40 lines, four times what the loop reads at a turn: the
    // socket is empty once the record is in, so poll alone would never
    // report the rest.
    std::string burst;
    for (int i = 0; i < 40; ++i) burst += ":irc.test NOTICE mon :line " + std::to_string(i) + std::string(80, '.') + "\r\n";
    ASSERT_GT(burst.size(), 4u * 1024);
    ASSERT_EQ(SSL_write(server_, burst.data(), static_cast<int>(burst.size())), static_cast<int>(burst.size()));
    for (int turn = 0; turn < 20 && lines.size() < 40; ++turn) loop_once(0);
    ASSERT_EQ(lines.size(), 40u);
    EXPECT_EQ(lines.front(), ":irc.test NOTICE mon :line 0" + std::string(80, '.'));
    EXPECT_EQ(lines.back(), ":irc.test NOTICE mon :line 39" + std::string(80, '.'));
}

TEST_F(TlsTransport, RecordsOfOneLineEachArriveInOrderAndThenNothingIsPending) {
    // As the server sends its notices: one record per line, more of them
    // than one receive takes, so that a record is cut at the end of it.
    std::vector<std::string> sent;
    std::string wire;
    for (int i = 0; wire.size() < 64 * 1024; ++i) {
        sent.push_back(":irc.test NOTICE mon :client " + std::to_string(i) +
                       std::string(static_cast<std::size_t>(i % 97), '.'));
        wire += records_of(sent.back() + "\r\n");
    }
    for (std::size_t at = 0; at < wire.size();) {
        const ssize_t n = ::send(peer_, wire.data() + at, wire.size() - at, 0);
        if (n > 0) at += static_cast<std::size_t>(n);
        loop_once(0);
    }
    for (int turn = 0; turn < 2000 && lines.size() < sent.size(); ++turn) loop_once(0);
    EXPECT_TRUE(lines == sent) << lines.size() << " of " << sent.size() << " lines";
    // Everything has been taken: the loop must not keep turning at once.
    EXPECT_FALSE(transport_pending(*conn_));
}

TEST_F(TlsTransport, ARecordCutInTransitWaitsForItsRestWithoutSpinning) {
    std::string wire = records_of(":irc.test NOTICE mon :whole\r\n");
    wire += records_of(":irc.test NOTICE mon :cut\r\n");
    const std::size_t cut = wire.size() - 7;  // inside the second record
    ASSERT_EQ(::send(peer_, wire.data(), cut, 0), static_cast<ssize_t>(cut));
    // One turn takes the whole record and what has come of the cut one;
    // only poll can tell when the rest is there.
    loop_once(0);
    EXPECT_EQ(lines, std::vector<std::string>{":irc.test NOTICE mon :whole"});
    EXPECT_FALSE(transport_pending(*conn_));
    loop_once(0);
    EXPECT_EQ(lines.size(), 1u);
    ASSERT_EQ(::send(peer_, wire.data() + cut, wire.size() - cut, 0), static_cast<ssize_t>(wire.size() - cut));
    for (int turn = 0; turn < 10 && lines.size() < 2; ++turn) loop_once(0);
    EXPECT_EQ(lines, (std::vector<std::string>{":irc.test NOTICE mon :whole", ":irc.test NOTICE mon :cut"}));
}

TEST_F(TlsTransport, WritesThatDoNotFitGoOnFromAMovedBuffer) {
    std::string payload;
    for (int i = 0; payload.size() < 2'000'000; ++i) payload += "PRIVMSG #ops :" + std::to_string(i) + "\n";
    std::string rest = payload;
    std::string received;
    int refused = 0, short_counts = 0;
    for (int turn = 0; turn < 100000 && !rest.empty(); ++turn) {
        const ssize_t n = transport_write(*conn_, rest);
        if (n < 0) {
            ASSERT_EQ(errno, EAGAIN);
            ++refused;
            // The caller's queue has moved the same bytes elsewhere; the
            // reader makes room.
            std::string moved = rest;
            rest.swap(moved);
            received += server_reads();
            continue;
        }
        if (static_cast<std::size_t>(n) < rest.size()) ++short_counts;
        rest.erase(0, static_cast<std::size_t>(n));
    }
    ASSERT_TRUE(rest.empty());
    for (int turn = 0; turn < 1000 && received.size() < payload.size(); ++turn) received += server_reads();
    EXPECT_GT(refused, 0);      // the socket did fill up
    EXPECT_GT(short_counts, 0);
    EXPECT_EQ(received.size(), payload.size());
    EXPECT_TRUE(received == payload);
}
