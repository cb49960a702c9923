// The client end of a TLS session over a connected, non-blocking socket:
// the server link's encryption. Everything here runs inside the loop and
// never blocks; the session says which readiness it waits for.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct tls_settings;
struct tls_session;

struct tls_session_deleter {
    void operator()(tls_session* session) const;
};
/// A session, freed (with its library objects) when its owner goes.
using tls_session_ptr = std::unique_ptr<tls_session, tls_session_deleter>;

/// A session for the socket `fd`, whose peer must prove to be `host` (the
/// S: host): by the pinned SHA-256 fingerprint when the settings give one,
/// else by the system's trusted CAs and the host's name or address. Null,
/// with `error` set, when the client certificate or key cannot be loaded.
tls_session_ptr tls_session_new(int fd, const tls_settings& settings, std::string_view host,
                                std::string& error);

enum class tls_step { done, want_read, want_write, failed };

/// Takes the handshake as far as it goes without blocking. On `failed`,
/// `error` holds the reason: the failed check or the library's own words.
tls_step tls_handshake(tls_session& session, std::string& error);

/// Reads decrypted bytes: the count, 0 at the end of the stream, or -1 with
/// errno (EAGAIN when nothing is ready, EPROTO when the session failed;
/// `tls_last_error` then says why).
ssize_t tls_read(tls_session& session, char* bytes, std::size_t size);

/// Encrypts and sends what fits now: the count taken (possibly short), or
/// -1 with errno (EAGAIN when nothing fits). After EAGAIN the next call
/// must begin with the same bytes; they may sit at another address.
ssize_t tls_write(tls_session& session, std::string_view bytes);

/// True once the handshake is through.
bool tls_established(const tls_session& session);

/// True when the session can only go on once the socket is writable (a
/// handshake step or a read that must send first).
bool tls_wants_write(const tls_session& session);

/// True when bytes already received wait inside the session, which poll
/// cannot report, and a read can take some of them now.
bool tls_pending(const tls_session& session);

/// Why the last call failed, in the library's words.
const std::string& tls_last_error(const tls_session& session);

/// Empty when the client certificate and key of `settings` load and belong
/// together (or none is set); otherwise what is wrong with them.
std::string tls_check_client_files(const tls_settings& settings);

/// The fingerprint text of a T: line in its stored form (64 lower-case hex
/// digits; colons between byte pairs are allowed and dropped); empty when
/// it is not a SHA-256 fingerprint.
std::string normalised_fingerprint(std::string_view text);
