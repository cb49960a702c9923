// How many characters the monitor keeps of each text field it copies. A
// field has one width wherever it is kept: the client tables, the notice
// parse, the trackers, the chats and the actions all cut it alike, so that
// a value cut in one place still compares equal in another.
#pragma once

#include <cstddef>

// A client as the server shows it.

/// Longest nickname kept for a client, a chat peer or a tracker slot.
/// Hybrid 8 servers allow up to 30 characters; the monitor's own N: nick
/// keeps its shorter limit (OWN_NICK_LEN).
inline constexpr std::size_t CLIENT_NICK_LEN = 30;
/// Nicks of the hybrid 6/7 and ratbox notices.
inline constexpr std::size_t HYBRID7_NICK_LEN = 9;
/// Longest client id a server gives (hybrid 8: the 3 characters of its
/// server id and 6 of its own).
inline constexpr std::size_t CLIENT_UID_LEN = 9;
/// A client's user name, with the "~" a server puts before an unverified one.
inline constexpr std::size_t CLIENT_USER_LEN = 12;
/// A client's host name, or its address where it has none; also the
/// domain taken from it.
inline constexpr std::size_t CLIENT_HOST_LEN = 79;
inline constexpr std::size_t CLIENT_GECOS_LEN = 54;
/// The server's connection class of a client, the monitor's own included.
inline constexpr std::size_t CLIENT_CLASS_LEN = 49;
/// Longest address text (an IPv6 address with an embedded IPv4 tail).
inline constexpr std::size_t IP_TEXT_MAX = 45;
/// The address that a tracker slot or an action keeps beside a user and a
/// host: as wide as the host, so any address text fits uncut.
inline constexpr std::size_t KEPT_IP_LEN = 79;
/// A user@host: a client's, or a mask of that shape (a ban mask, the mask
/// a testline asks about, the target a ban command waits an answer for).
inline constexpr std::size_t USERHOST_LEN = CLIENT_USER_LEN + 1 + CLIENT_HOST_LEN;

// The monitor itself and its server.

/// Longest nick of the monitor itself (N:, and every alternate it tries).
inline constexpr std::size_t OWN_NICK_LEN = 9;
/// The monitor's own host name as offered in DCC.
inline constexpr std::size_t OWN_HOST_LEN = 79;
inline constexpr std::size_t SERVER_NAME_LEN = 79;
/// The channel the monitor joins (C:) and the one it is in.
inline constexpr std::size_t CHANNEL_LEN = 79;

// The configuration file and the userlist.

/// Every text setting of the configuration file but the nick and the
/// channel.
inline constexpr std::size_t CONFIG_SETTING_LEN = 79;
/// The user mask and the host mask of an oper or an exemption.
inline constexpr std::size_t USER_MASK_LEN = 9;
inline constexpr std::size_t HOST_MASK_LEN = 79;
/// An oper's registration name; it also names the preference file.
inline constexpr std::size_t REG_NAME_LEN = 9;
/// Longest password hash of the userlist: the whole crypt(3) hash of any
/// method (SHA-512 gives 106 characters, yescrypt about 73); a longer field
/// is refused, never cut, since a cut hash can never match.
inline constexpr std::size_t PASSWORD_HASH_MAX = 255;

// The detection actions and reports.

inline constexpr std::size_t ACTION_NAME_LEN = 79;
/// The reason an action sends with its k-lines and d-lines.
inline constexpr std::size_t ACTION_REASON_LEN = 79;
/// The user@host that heads a services clone report.
inline constexpr std::size_t REPORT_USERHOST_LEN = 79;
