// Plain sockets read and written directly; an encrypted link through its
// TLS session.
#include "monitor/core/transport.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "monitor/core/connection.hpp"
#include "monitor/core/log.hpp"

ssize_t transport_read(connection& conn, char* bytes, std::size_t size) {
    if (!conn.tls) return ::read(conn.fd.get(), bytes, size);
    const ssize_t n = tls_read(*conn.tls, bytes, size);
    // EAGAIN is routine on a non-blocking socket and passes unlogged; EPROTO marks a failed
    // session.
    if (n < 0 && errno == EPROTO) {
        log_message(LOG_ERROR, "TLS read failed: {}", tls_last_error(*conn.tls));
        // Logging may change errno, and the caller must still see EPROTO.
        errno = EPROTO;
    }
    return n;
}

ssize_t transport_write(connection& conn, std::string_view bytes) {
    // Tested before the plain branch, so a link that must be encrypted never falls through to a
    // cleartext send while it has no session.
    if (conn.tls_only && (!conn.tls || !tls_established(*conn.tls))) {
        errno = ENOTCONN;
        return -1;
    }
    if (!conn.tls) return ::send(conn.fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return tls_write(*conn.tls, bytes);
}

// A plain socket has no session and gives false here.
bool transport_wants_write(const connection& conn) { return conn.tls && tls_wants_write(*conn.tls); }

bool transport_pending(const connection& conn) { return conn.tls && tls_pending(*conn.tls); }
