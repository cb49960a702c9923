// The life of the server link: connecting (optionally from the virtual
// host), registering when the server first speaks, and reconnecting 30
// seconds after the link is lost (longer after registrations that found
// every nick taken). A link must be welcomed within CONNECT_TIMEOUT
// seconds of its connect, whatever the server says meanwhile.
#pragma once

#include <cstdint>
#include <string_view>

struct connection;

/// Seconds a connecting link may stay silent, and the idle timeout of a
/// registered link when the server named none.
inline constexpr int CONNECT_TIMEOUT = 60;
inline constexpr int REGISTERED_TIMEOUT = 300;

/// A non-blocking TCP socket connecting to `address` (an IPv4 or IPv6
/// address text) and `port`, bound to the virtual host when it resolves to
/// an address of the same family; -1 when no socket could be made.
int open_tcp_connection(std::string_view address, int port);

/// Starts a server link to `host`:`port` at the host's first address,
/// closing the previous one if it is still open; nullptr when no slot is
/// free or the host does not resolve.
connection* connect_to_server(std::string_view host, int port);

/// The read callback of a connecting link: when the connect failed and the
/// host has addresses not yet tried, connect to the next one; otherwise
/// the server spoke, so register (PASS when configured, USER, NICK) and
/// hand its lines to the parser.
void register_with_server(connection& conn);

/// The link is gone or unusable: close it (when given), log, and schedule
/// the "reconnect" event (see `next_reconnect_delay`) unless it is already
/// scheduled.
void server_link_closed(connection* conn);

/// Close callback form of `server_link_closed`.
void server_link_closed_callback(connection& conn);

/// The server's welcome: the link is registered, and the deadline counted
/// from its connect is lifted.
void server_link_welcomed();

/// The "reconnect" event: removes itself and connects again; ends the
/// process when no connection could be made.
void reconnect(std::uintptr_t argument);

/// The default server line handler: ignores the line.
void ignore_server_line(connection& conn);
