// What the encrypted server link costs the monitor per notice, without a
// server or a storm around it: the same notices read the way the loop
// reads them (at most 1024 bytes a call) from one end of a socket pair,
// plain and through the monitor's own TLS session. The other end is an
// OpenSSL server that sends every line as a record of its own, as the IRC
// server does; the bytes are made in advance and sent in 64 KiB pieces,
// and only the reader's CPU time is counted.
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "monitor/config/config.hpp"
#include "monitor/core/tls_session.hpp"
#include "tests/support/tls_files.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t READ_SIZE = 1024;     // what the loop asks for at a turn
constexpr std::size_t PIECE = 64 * 1024;    // what is sent before the reader drains

long long thread_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

/// Client connect and exit notices as the server sends them to the
/// monitor in the storm of bench_tls_link, about 110 bytes each.
std::vector<std::string> notices(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        const int n = i / 2;
        const std::string client = fmt::format("s0x{0} (~storm@127.1.{1}.{2}) [127.1.{1}.{2}]", n, n / 250 % 250,
                                               n % 250 + 1);
        lines.push_back(i % 2 == 0 ? fmt::format(":irc.test NOTICE mon :*** Notice -- Client connecting: {} {{users}} "
                                                 "[storm] <0TSAA{:04X}>\r\n",
                                                 client, n % 0x10000)
                                   : fmt::format(":irc.test NOTICE mon :*** Notice -- Client exiting: {} "
                                                 "[Quit: storm]\r\n",
                                                 client));
    }
    return lines;
}

/// The reader's nanoseconds to take `wire` from `fd` with `read_some`,
/// which returns what one call gave (-1 when nothing is there yet).
template <typename Read>
long long drain(int writer, const std::string& wire, std::size_t expected, Read read_some) {
    long long ns = 0;
    std::size_t got = 0;
    for (std::size_t at = 0; at < wire.size();) {
        const std::size_t piece = std::min(PIECE, wire.size() - at);
        for (std::size_t sent = 0; sent < piece;) {
            const ssize_t n = ::send(writer, wire.data() + at + sent, piece - sent, 0);
            if (n <= 0) std::exit(2);
            sent += static_cast<std::size_t>(n);
        }
        at += piece;
        const long long start = thread_ns();
        for (;;) {
            const ssize_t n = read_some();
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ns += thread_ns() - start;
    }
    if (got != expected) {
        fmt::print(stderr, "read {} bytes of {}\n", got, expected);
        std::exit(2);
    }
    return ns;
}

struct socket_pair {
    int reader = -1, writer = -1;
    socket_pair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) std::exit(2);
        reader = fds[0];
        writer = fds[1];
        const int size = 1 << 20;
        setsockopt(writer, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    ~socket_pair() {
        ::close(reader);
        ::close(writer);
    }
    socket_pair(const socket_pair&) = delete;
    socket_pair& operator=(const socket_pair&) = delete;
};

long long plain_ns(const std::vector<std::string>& lines) {
    std::string wire;
    for (const auto& l : lines) wire += l;
    socket_pair pair;
    char bytes[READ_SIZE];
    return drain(pair.writer, wire, wire.size(), [&] { return ::read(pair.reader, bytes, sizeof bytes); });
}

struct tls_result {
    long long ns = 0;
    std::string suite;
    std::size_t wire_bytes = 0;
};

/// The same lines through a TLS session whose server end offers only
/// `suites` (TLS 1.3) or, with `tls12`, only TLS 1.2 with `suites` as its
/// cipher list.
tls_result tls_ns(const std::vector<std::string>& lines, const testing_support::TlsFiles& files,
                  const std::string& suites, bool tls12) {
    socket_pair pair;
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx, files.certificate.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx, files.key.c_str(), SSL_FILETYPE_PEM);
    if (tls12) {
        SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_cipher_list(ctx, suites.c_str());
    } else {
        SSL_CTX_set_ciphersuites(ctx, suites.c_str());
    }
    SSL* server = SSL_new(ctx);
    SSL_set_fd(server, pair.writer);
    SSL_set_accept_state(server);

    tls_settings settings;
    settings.on = true;
    settings.fingerprint = files.fingerprint;
    for (char& c : settings.fingerprint) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string error;
    tls_session_ptr session = tls_session_new(pair.reader, settings, "127.0.0.1", error);
    tls_step step = session ? tls_step::want_read : tls_step::failed;
    for (int turn = 0; turn < 50 && step != tls_step::done && step != tls_step::failed; ++turn) {
        step = tls_handshake(*session, error);
        SSL_do_handshake(server);
    }
    if (step != tls_step::done) {
        fmt::print(stderr, "no TLS session: {}\n", error);
        std::exit(2);
    }
    tls_result result;
    result.suite = fmt::format("{} {}", SSL_get_version(server), SSL_get_cipher_name(server));
    // From here on the server end encrypts into memory: one record a line.
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set0_wbio(server, out);
    std::size_t plain_bytes = 0;
    for (const auto& l : lines) {
        SSL_write(server, l.data(), static_cast<int>(l.size()));
        plain_bytes += l.size();
    }
    std::string wire(static_cast<std::size_t>(BIO_ctrl_pending(out)), '\0');
    BIO_read(out, wire.data(), static_cast<int>(wire.size()));
    result.wire_bytes = wire.size();
    char bytes[READ_SIZE];
    result.ns = drain(pair.writer, wire, plain_bytes, [&] { return tls_read(*session, bytes, sizeof bytes); });
    session.reset();
    SSL_free(server);
    SSL_CTX_free(ctx);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    char dir_template[] = "/tmp/bench-tls-records-XXXXXX";
    if (!mkdtemp(dir_template)) return 2;
    const fs::path dir(dir_template);
    const auto files = testing_support::make_certificate(dir, "server", "irc.test");
    const std::vector<std::string> lines = notices(count);
    std::size_t bytes = 0;
    for (const auto& l : lines) bytes += l.size();
    fmt::print("{} notices of {:.0f} bytes on average, read {} bytes at a time; fastest of {} rounds\n", count,
               static_cast<double>(bytes) / count, READ_SIZE, rounds);

    struct link {
        std::string name, suites;
        bool tls, tls12;
    };
    const std::vector<link> links = {
        {"plain", "", false, false},
        {"TLS 1.3, AES-256 (ircd)", "TLS_AES_256_GCM_SHA384", true, false},
        {"TLS 1.3, AES-128", "TLS_AES_128_GCM_SHA256", true, false},
        {"TLS 1.3, ChaCha20", "TLS_CHACHA20_POLY1305_SHA256", true, false},
        {"TLS 1.2, AES-256", "ECDHE-ECDSA-AES256-GCM-SHA384", true, true},
    };
    std::vector<long long> best(links.size(), -1);
    std::vector<tls_result> seen(links.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < links.size(); ++i) {
            const link& l = links[i];
            tls_result r{0, "plain", bytes};
            if (l.tls) r = tls_ns(lines, files, l.suites, l.tls12);
            else r.ns = plain_ns(lines);
            if (best[i] < 0 || r.ns < best[i]) best[i] = r.ns;
            seen[i] = r;
        }
    }
    const double plain = static_cast<double>(best[0]) / count;
    for (std::size_t i = 0; i < links.size(); ++i) {
        const double per = static_cast<double>(best[i]) / count;
        fmt::print("{:24} {:36} {:6.1f} ns per notice ({:.0f} bytes on the wire), {:+6.1f} ns against plain\n",
                   links[i].name, seen[i].suite, per, static_cast<double>(seen[i].wire_bytes) / count, per - plain);
    }
    fs::remove_all(dir);
    return 0;
}
