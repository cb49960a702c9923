// The byte layer under every connection: the loop's reads and the output's
// writes go through these two calls, so that an encrypted server link can sit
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
/// Returns the count written, or -1 with errno set (EAGAIN when nothing fits).
ssize_t transport_write(connection& conn, std::string_view bytes);
