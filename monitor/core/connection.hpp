// The connection list: every socket the monitor serves (the server link, DCC
// chats, DCC sockets still listening or connecting) is one `connection`
// carrying its own callbacks. The loop knows sockets, lines and timers only;
// what a line means is up to the callback.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/core/field_widths.hpp"
#include "monitor/core/output_queue.hpp"
#include "monitor/core/tls_session.hpp"
#include "monitor/core/unique_fd.hpp"
#include "monitor/core/user_flags.hpp"

struct connection;

/// A connection callback; the record is valid for the whole call, even when
/// the callback closes it.
using connection_callback = void (*)(connection&);

/// Kinds of a connection record.
enum connection_kind : int {
    KIND_FREE = 0,     // closed; about to be freed
    KIND_PENDING = 1,  // server link connecting, DCC socket listening or connecting
    KIND_SERVER = 2,   // server link registered
    KIND_CHAT = 3,     // DCC chat established
};

/// Bytes of the line buffer; a line that reaches LINE_LIMIT characters
/// without a line end is discarded.
inline constexpr int LINE_BUFFER_SIZE = 1024;
inline constexpr int LINE_LIMIT = 1023;

/// Most connections at the same time, and the highest socket number served.
inline constexpr int CONNECTION_MAXIMUM = 128;
/// Records that only the server link and chats that may become trusted
/// can take, so that untrusted chats never use up the last ones.
inline constexpr int CONNECTIONS_RESERVED = 8;
inline constexpr int HIGHEST_SOCKET = 2047;

struct connection {
    /// The line being assembled; while the line callback runs it holds the
    /// completed line, NUL-terminated (see `current_line`).
    std::array<char, LINE_BUFFER_SIZE> buffer{};
    /// Characters of an incomplete line kept from earlier reads.
    int fill = 0;
    unique_fd fd;
    /// The TLS session over `fd` once the server link's handshake began;
    /// null on a plain connection.
    tls_session_ptr tls;
    /// The link must carry TLS only: nothing is written to it until its
    /// session is up, so no plain byte ever leaves on it.
    bool tls_only = false;
    int kind = KIND_FREE;
    /// Kind 1: called when the socket is readable (nothing is read).
    /// Other kinds: the line callback, once per completed line.
    connection_callback read = nullptr;
    /// Called when the socket is writable; while set, writability is watched.
    connection_callback write = nullptr;
    /// Called when a read returns end of stream.
    connection_callback close = nullptr;
    /// Called when the idle timeout expires (else `close`, else the record
    /// is closed).
    connection_callback timeout_expired = nullptr;
    std::string user;               // DCC peer's user name, CLIENT_USER_LEN
    std::string host;               // DCC peer's host, CLIENT_HOST_LEN
    std::string nick;               // DCC peer's nick, CLIENT_NICK_LEN
    std::string registration_name;  // name of the matching oper entry, REG_NAME_LEN
    std::string expected_peer;      // a listening offer's oper's address; empty: any peer
    std::string peer_address;       // a chat's peer as connected or accepted; empty: not known
    std::time_t last_activity = 0;  // connect time, then last bytes received
    int timeout = 0;                // idle timeout in seconds, 0 = none
    std::time_t deadline = 0;       // closed (as at a timeout) once this time has passed; 0 = none
    bool server_oper = false;       // the server said the chat's client is an IRC operator
    bool trusted = false;           // a chat that may see and do what its flags allow
    /// A peer from another address than the oper's took his offer: the
    /// chat carries the oper's names but none of his standing.
    bool stranger = false;
    user_flags flags = 0;
    int failed_registrations = 0;   // wrong `register` passwords in this chat
    output_queue output;            // lines not yet taken by the socket
};

/// The list of connections, in creation order. Records are owned here; a
/// closed record is kept (kind 0, no socket) until the loop's next turn so
/// that callbacks holding it stay valid.
struct connection_list {
    std::list<std::unique_ptr<connection>> live;
    std::vector<std::unique_ptr<connection>> closed;
    int count = 0;
    int maximum = CONNECTION_MAXIMUM;
};

/// Who a new record is for: the reserved records are only for the server
/// link and chats that may become trusted.
enum class record_use { reserved_ok, untrusted };

/// A new zeroed record at the tail of the list, or nullptr when the count
/// would exceed the maximum (for an untrusted use, the maximum less
/// CONNECTIONS_RESERVED).
connection* make_connection(record_use use = record_use::reserved_ok);

/// Closes the socket, takes the record out of the list (it is freed at the
/// loop's next turn) and decrements the count. Closing the server connection
/// leaves the link without one. Closing a closed record does nothing.
void close_connection(connection& conn);

/// Frees the records closed since the last call.
void reap_closed_connections();

/// Empties the list (start-up, and between tests).
void init_connections();

/// The completed line up to its first NUL, valid only inside the line callback.
std::string_view current_line(const connection& conn);

/// Line assembly: appends `bytes` to the connection's incomplete line and
/// calls its line callback (`read`) for every completed line, in order. CR
/// and LF end a line; further CR and LF right after, and empty lines, are
/// skipped. The rest stays as the new incomplete line. A line reaching
/// LINE_LIMIT characters is dropped with the rest of `bytes`; the rest is
/// also dropped once the connection has no line callback or is closed.
void extract_line(connection& conn, std::string_view bytes);
