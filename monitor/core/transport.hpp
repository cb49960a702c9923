// The byte layer under every connection: the loop's reads and the output's
// writes go through these calls, so that the encrypted server link sits
// beneath the same line assembly and output queues as a plain socket.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

struct connection;

/// Reads at most `size` bytes of the connection's stream into `bytes`.
/// Returns the count read, 0 at end of stream, or -1 with errno set (EAGAIN
/// when nothing is ready yet).
ssize_t transport_read(connection& conn, char* bytes, std::size_t size);

/// Writes as much of `bytes` as the connection takes now without blocking.
/// Returns the count written (possibly short), or -1 with errno set (EAGAIN
/// when nothing fits). After EAGAIN on an encrypted link the next call must
/// begin with the same bytes; the buffer holding them may have moved. A
/// link that must carry TLS takes nothing (ENOTCONN) until its session is
/// up.
ssize_t transport_write(connection& conn, std::string_view bytes);

/// True when the connection can only go on once its socket is writable,
/// whatever its write callback says (an encrypted read that must send).
bool transport_wants_write(const connection& conn);

/// True when bytes already received wait inside the connection's layer,
/// where the loop's poll cannot see them.
bool transport_pending(const connection& conn);
