// TLS sessions on the server link, with OpenSSL. The socket is reached
// through a small BIO of our own so that a write to a peer that has gone
// gives EPIPE instead of a SIGPIPE, as the plain sends do (MSG_NOSIGNAL),
// and so that one system call receives every record that has arrived.
#include "monitor/core/tls_session.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "monitor/config/config.hpp"
#include "monitor/irc/address.hpp"

namespace {

struct ctx_free {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct ssl_free {
    void operator()(SSL* s) const { SSL_free(s); }
};
struct bio_method_free {
    void operator()(BIO_METHOD* m) const { BIO_meth_free(m); }
};

/// Bytes taken from the socket by one receive at most: about what the
/// library's own read-ahead would take.
constexpr std::size_t RECEIVE_SIZE = 16 * 1024;

/// What the socket BIO knows of its socket, and the bytes received from it
/// that the library has not asked for yet.
struct socket_end {
    int fd = -1;
    bool eof = false;
    std::size_t begin = 0, end = 0;  // the unread part of `received`
    char received[RECEIVE_SIZE];

    std::size_t held() const { return end - begin; }
};

socket_end& end_of(BIO* bio) { return *static_cast<socket_end*>(BIO_get_data(bio)); }

/// The library asks for a record's header, then for its body. The server
/// sends each notice as a record of its own, so these reads are served
/// from one large receive; the library's read-ahead would do the same but
/// moves what is left of its buffer to the front at every record.
int socket_read(BIO* bio, char* out, int size) {
    BIO_clear_retry_flags(bio);
    socket_end& end = end_of(bio);
    if (end.held() == 0) {
        const ssize_t n = ::recv(end.fd, end.received, sizeof end.received, 0);
        if (n == 0) end.eof = true;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
        if (n <= 0) return static_cast<int>(n);
        end.begin = 0;
        end.end = static_cast<std::size_t>(n);
    }
    const std::size_t count = std::min(end.held(), static_cast<std::size_t>(size));
    std::memcpy(out, end.received + end.begin, count);
    end.begin += count;
    return static_cast<int>(count);
}

int socket_write(BIO* bio, const char* in, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(end_of(bio).fd, in, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

long socket_ctrl(BIO* bio, int command, long, void*) {
    switch (command) {
    case BIO_CTRL_FLUSH: return 1;  // nothing is buffered here
    case BIO_CTRL_EOF: return end_of(bio).held() == 0 && end_of(bio).eof ? 1 : 0;
    case BIO_CTRL_PENDING: return static_cast<long>(end_of(bio).held());
    default: return 0;
    }
}

/// The BIO method table, built once and never changed afterwards.
const BIO_METHOD* socket_method() {
    static const std::unique_ptr<BIO_METHOD, bio_method_free> method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "noctua socket");
        BIO_meth_set_read(m, socket_read);
        BIO_meth_set_write(m, socket_write);
        BIO_meth_set_ctrl(m, socket_ctrl);
        BIO_meth_set_create(m, [](BIO* b) {
            BIO_set_init(b, 1);
            return 1;
        });
        return std::unique_ptr<BIO_METHOD, bio_method_free>(m);
    }();
    return method.get();
}

/// The library's reasons queued on this thread, oldest first; the queue is
/// emptied.
std::string library_errors() {
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text;
}

/// The SHA-256 of a certificate as 64 lower-case hex digits.
std::string fingerprint_of(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!cert || X509_digest(cert, EVP_sha256(), digest, &length) != 1) return {};
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

/// True when `path` holds a private key in PEM.
bool key_loads(const std::string& path) {
    std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(path.c_str(), "r"), BIO_free);
    EVP_PKEY* key = file ? PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY_free(key);
    ERR_clear_error();
    return key != nullptr;
}

/// A context with the client certificate of `settings` loaded; null with
/// `error` set when it cannot be.
std::unique_ptr<SSL_CTX, ctx_free> client_context(const tls_settings& settings, std::string& error) {
    std::unique_ptr<SSL_CTX, ctx_free> ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) {
        error = library_errors();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    // Partial writes, and retries from wherever the caller's queue holds
    // the unsent bytes now.
    SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // The server may close without a close_notify; lines end with their
    // line ends, so a cut stream loses no more than an unfinished line.
    SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (!settings.certificate.empty()) {
        const std::string& key = settings.key.empty() ? settings.certificate : settings.key;
        if (SSL_CTX_use_certificate_chain_file(ctx.get(), settings.certificate.c_str()) != 1) {
            error = fmt::format("cannot load the client certificate {}: {}", settings.certificate,
                                library_errors());
            return nullptr;
        }
        if (SSL_CTX_use_PrivateKey_file(ctx.get(), key.c_str(), SSL_FILETYPE_PEM) != 1) {
            const std::string reason = library_errors();
            // A key that loads on its own was refused for the certificate.
            error = key_loads(key) ? fmt::format("the client key {} does not belong to the certificate {}: {}", key,
                                                 settings.certificate, reason)
                                   : fmt::format("cannot load the client key {}: {}", key, reason);
            return nullptr;
        }
        if (SSL_CTX_check_private_key(ctx.get()) != 1) {
            error = fmt::format("the client key {} does not belong to the certificate {}: {}", key,
                                settings.certificate, library_errors());
            return nullptr;
        }
    }
    return ctx;
}

}  // namespace

struct tls_session {
    socket_end socket;  // before `ssl`: the BIO points at it until SSL_free
    std::unique_ptr<SSL_CTX, ctx_free> ctx;
    std::unique_ptr<SSL, ssl_free> ssl;
    std::string pinned;       // the T: fingerprint; empty: CAs and host name
    std::string pin_failure;  // what the pin check saw, for the log
    std::string last_error;
    bool wants_write = false;
    /// The last read found only part of a record: what is held cannot be
    /// read until more arrives, which poll reports.
    bool starved = false;

    /// True when received bytes wait in the session or in its socket end.
    bool holds_bytes() const { return socket.held() > 0 || SSL_has_pending(ssl.get()) == 1; }
};

void tls_session_deleter::operator()(tls_session* session) const { delete session; }

namespace {

/// Replaces the chain check when a fingerprint is pinned: the server's own
/// certificate must have exactly that SHA-256, whoever signed it.
int check_pinned_certificate(X509_STORE_CTX* store, void* arg) {
    auto& session = *static_cast<tls_session*>(arg);
    const std::string seen = fingerprint_of(X509_STORE_CTX_get0_cert(store));
    if (!seen.empty() && seen == session.pinned) return 1;
    session.pin_failure = fmt::format("certificate fingerprint mismatch: the server presented {}, T:fingerprint is {}",
                                      seen.empty() ? "no certificate" : seen, session.pinned);
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

/// The reason of a failed call: the peer check first, then the library.
std::string failure_reason(tls_session& session, int result) {
    const int code = SSL_get_error(session.ssl.get(), result);
    const int saved_errno = errno;
    if (!session.pin_failure.empty()) {
        library_errors();  // the generic "certificate verify failed" adds nothing
        return session.pin_failure;
    }
    const long verify = SSL_get_verify_result(session.ssl.get());
    if (verify != X509_V_OK) {
        library_errors();
        return fmt::format("certificate verification failed: {}", X509_verify_cert_error_string(verify));
    }
    std::string reason = library_errors();
    if (!reason.empty()) return reason;
    if (code == SSL_ERROR_SYSCALL)
        return saved_errno ? std::string(std::strerror(saved_errno)) : "the server closed the connection";
    if (code == SSL_ERROR_ZERO_RETURN) return "the server ended the session";
    return fmt::format("TLS error {}", code);
}

}  // namespace

tls_session_ptr tls_session_new(int fd, const tls_settings& settings, std::string_view host, std::string& error) {
    ERR_clear_error();
    tls_session_ptr session(new tls_session);
    session->socket.fd = fd;
    session->pinned = settings.fingerprint;
    session->ctx = client_context(settings, error);
    if (!session->ctx) return nullptr;
    SSL_CTX* ctx = session->ctx.get();
    if (session->pinned.empty()) {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
            error = fmt::format("cannot load the system's trusted CAs: {}", library_errors());
            return nullptr;
        }
    } else {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_cert_verify_callback(ctx, check_pinned_certificate, session.get());
    }
    session->ssl.reset(SSL_new(ctx));
    BIO* bio = session->ssl ? BIO_new(socket_method()) : nullptr;
    if (!bio) {
        error = library_errors();
        return nullptr;
    }
    BIO_set_data(bio, &session->socket);
    SSL_set_bio(session->ssl.get(), bio, bio);
    const std::string name(host);
    if (session->pinned.empty()) {
        X509_VERIFY_PARAM* param = SSL_get0_param(session->ssl.get());
        // The host is checked as what it is: an address against the
        // certificate's addresses, a name against its names.
        const bool checks = is_ip_address(name) ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1
                                                : X509_VERIFY_PARAM_set1_host(param, name.c_str(), 0) == 1;
        if (!checks) {
            error = fmt::format("cannot check the server's certificate for {}: {}", name, library_errors());
            return nullptr;
        }
    }
    if (!is_ip_address(name)) SSL_set_tlsext_host_name(session->ssl.get(), name.c_str());
    SSL_set_connect_state(session->ssl.get());
    return session;
}

tls_step tls_handshake(tls_session& session, std::string& error) {
    ERR_clear_error();
    const int result = SSL_do_handshake(session.ssl.get());
    session.wants_write = false;
    if (result == 1) return tls_step::done;
    switch (SSL_get_error(session.ssl.get(), result)) {
    case SSL_ERROR_WANT_READ: return tls_step::want_read;
    case SSL_ERROR_WANT_WRITE: session.wants_write = true; return tls_step::want_write;
    default:
        error = failure_reason(session, result);
        session.last_error = error;
        return tls_step::failed;
    }
}

ssize_t tls_read(tls_session& session, char* bytes, std::size_t size) {
    ERR_clear_error();
    session.wants_write = false;
    session.starved = false;
    // A record at a time, as many as are held and fit, so that a read
    // takes what a plain read of the socket would.
    std::size_t total = 0;
    int result = 1;
    while (total < size) {
        std::size_t got = 0;
        result = SSL_read_ex(session.ssl.get(), bytes + total, size - total, &got);
        if (result != 1) break;
        total += got;
        if (!session.holds_bytes()) break;
    }
    if (result == 1) return static_cast<ssize_t>(total);
    const int code = SSL_get_error(session.ssl.get(), result);
    if (total > 0) {
        // A record that has not fully arrived waits for poll; any other
        // stop shows again at the next call.
        session.starved = code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE;
        session.wants_write = code == SSL_ERROR_WANT_WRITE;
        ERR_clear_error();
        return static_cast<ssize_t>(total);
    }
    switch (code) {
    case SSL_ERROR_WANT_WRITE: session.wants_write = true; [[fallthrough]];
    case SSL_ERROR_WANT_READ:
        session.starved = true;
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_ZERO_RETURN: return 0;
    default:
        session.last_error = failure_reason(session, result);
        errno = EPROTO;
        return -1;
    }
}

ssize_t tls_write(tls_session& session, std::string_view bytes) {
    if (bytes.empty()) return 0;
    ERR_clear_error();
    std::size_t sent = 0;
    const int result = SSL_write_ex(session.ssl.get(), bytes.data(), bytes.size(), &sent);
    if (result == 1) return static_cast<ssize_t>(sent);
    switch (SSL_get_error(session.ssl.get(), result)) {
    case SSL_ERROR_WANT_WRITE:
    case SSL_ERROR_WANT_READ: errno = EAGAIN; return -1;
    default:
        session.last_error = failure_reason(session, result);
        errno = EPIPE;
        return -1;
    }
}

bool tls_established(const tls_session& session) { return SSL_is_init_finished(session.ssl.get()) == 1; }

bool tls_wants_write(const tls_session& session) { return session.wants_write; }

bool tls_pending(const tls_session& session) {
    return !session.starved && session.holds_bytes();
}

const std::string& tls_last_error(const tls_session& session) { return session.last_error; }

std::string tls_check_client_files(const tls_settings& settings) {
    ERR_clear_error();
    std::string error;
    client_context(settings, error);
    return error;
}

std::string normalised_fingerprint(std::string_view text) {
    std::string hex;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Colons only between byte pairs, as certificate tools print them.
        if (c == ':' && hex.size() % 2 == 0 && !hex.empty() && i + 1 < text.size()) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return hex.size() == 64 ? hex : std::string{};
}
