// DCC chat: the two ways a chat with an oper is set up (the monitor offers
// and listens, or the oper offers and the monitor connects), the greeting
// once it stands, and the notices when it comes and goes. Established chats
// hand their lines to the command dispatcher.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct connection;
struct oper_entry;

/// Who asked for a chat, as seen on IRC, and whether the server says he is
/// an IRC operator.
struct dcc_sender {
    std::string_view nick;
    std::string_view user;
    std::string_view host;
    bool server_oper = false;
};

/// What `dcc_accept_offer` reports.
inline constexpr int DCC_NO_SLOT = -1;     // no free connection record
inline constexpr int DCC_NOT_STARTED = 0;  // the connect could not be started
inline constexpr int DCC_CONNECTING = 1;

/// Seconds a chat may stay pending (listening or connecting).
inline constexpr int DCC_PENDING_TIMEOUT = 30;

/// The ports an offer listens on unless a D: line names others; the port
/// is taken at random among the free ones.
inline constexpr int DCC_FIRST_PORT = 1025;
inline constexpr int DCC_LAST_PORT = 3049;

/// The one line an untrusted chat gets for anything but the commands it
/// may use.
inline constexpr std::string_view REGISTRATION_HINT = "Send .register <password> to use this chat";

inline constexpr const char* MOTD_FILE = "etc/motd.txt";

/// Sends the MOTD file line by line, or "No MOTD" when it cannot be read.
void send_motd(connection& conn);

/// The monitor offers a chat to `sender` (after the oper check): listens on
/// one local address (`offer_local_address`) at a random free port of the
/// range and sends the CTCP offer with that address. When the client
/// tables know the sender's address, only a connection from there takes
/// the offer (and is trusted when the server says he is an operator); a
/// peer from elsewhere gets an untrusted chat of its own.
void dcc_offer_chat(const dcc_sender& sender);

/// Connects to the chat that `sender` offered at `address` (the text that
/// begins with the decimal address) and `port`; one of the DCC_ values.
int dcc_accept_offer(const dcc_sender& sender, std::string_view address, int port);

/// Binds `fd` to the first port from `start` up to `high`, then from `low`,
/// that is free on the local address `local` (an address text of the
/// socket's family; empty: any address); the port, or -1 when none could
/// be bound.
int bind_free_port(int fd, std::string_view local, int low, int high, int start);

/// The local address an offer to an oper at `known` names and listens on:
/// the V: address when it is of the family of `known`, else the address
/// this host would use to reach `known`; for an unknown `known`, the V:
/// host's or the own host's address (`offer_address`, `offer_address_ipv6`).
/// Empty when none can be found.
std::string offer_local_address(std::string_view known);

/// Makes `conn` a trusted chat with the flags of `entry` (none: an operator
/// the userlist does not name) and tells the other opers it has connected.
void trust_chat(connection& conn, const oper_entry* entry);

/// Whether a connection from `peer` may take an offer made to an oper at
/// `expected` (both address texts, in any writing; an empty `expected` is
/// not known, and then anyone may).
bool dcc_peer_allowed(std::string_view expected, std::string_view peer);

/// The leading decimal number of `text` as a 32-bit address in host byte
/// order; none when there are no digits or the number needs more than 32 bits.
std::optional<std::uint32_t> leading_address(std::string_view text);

/// The address to connect to for an oper's offer: an address written with
/// ":" (IPv6 text), normalised, else the leading decimal number as a dotted
/// IPv4 address; empty when it is neither.
std::string offered_address(std::string_view text);

/// The address put in an offer: the first IPv4 address of the V: host or
/// else of the own host name, in host byte order; 0 when it does not resolve.
std::uint32_t offer_address();

/// For a V: host (or own host name) that has no IPv4 address, its first
/// IPv6 address, which the offer then names in text form; none otherwise.
std::optional<std::string> offer_address_ipv6();

/// Read callback of a listening chat: takes the peer's connection; one from
/// another address than the oper's becomes an untrusted chat of its own
/// (or, when the oper has no userlist password, is closed) while the offer
/// listens on; the opers with flag w are told.
void dcc_accept(connection& conn);
/// Read and write callback of a connecting chat: the connect finished.
void dcc_connected(connection& conn);
/// Timeout callback of a pending chat.
void dcc_timeout(connection& conn);
/// Write callback once the chat's socket is writable: greets the peer,
/// trusts the chat when it is an operator's own and otherwise asks it to
/// register, and hands its lines to the dispatcher.
void dcc_chat_established(connection& conn);
/// Close callback of an established chat.
void dcc_chat_closed(connection& conn);
