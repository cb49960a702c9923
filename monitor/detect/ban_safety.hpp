// The checks every K-line and D-line passes before it goes to the server:
// a ban must not cover the monitor, an oper, or a large part of the
// clients by one mistyped mask. Chat commands and automatic actions call
// the two gates below right before they send.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct connection;

enum class ban_type { kline, dline };

/// Most distinct hosts (K-lines) or addresses (D-lines) of the clients in
/// the tables that a ban may cover without confirmation.
inline constexpr int BAN_HOSTS_MAX = 10;
/// Seconds within which a refused ban may be confirmed by sending it again.
inline constexpr int BAN_CONFIRM_SECONDS = 60;

/// Why a ban must not go out.
struct ban_refusal {
    std::string reason;       // "it matches the monitor", "it matches an oper", "it matches N hosts"
    bool count_only = false;  // refused for its count alone: an oper may confirm it
};

/// True when the ban `mask` covers a client with `user` and `host` (an
/// address or a name). "user@host" masks compare both parts with the
/// host-mask match (CIDR hosts included); a mask without "@" is a host
/// mask. The one place a ban mask meets a client or an oper mask.
bool ban_mask_matches(std::string_view mask, std::string_view user, std::string_view host);

/// How `check_ban` finds the clients a ban covers: through the client
/// indexes where the mask allows it, or by a walk of every client. Both
/// decide alike; the walk is there to be compared with.
enum class ban_walk { indexed, every_client };

/// The first reason, in the order monitor, oper, count, why `mask` (a
/// user@host for K-lines, an address or address mask for D-lines) must not
/// be sent; none when it may.
std::optional<ban_refusal> check_ban(std::string_view mask, ban_type type, ban_walk walk = ban_walk::indexed);

/// For a ban typed in a chat: true when it may be sent. A refusal
/// "Refusing to ban <mask>: <reason>" goes to the speaker and the warnings
/// log. A ban refused only for its count goes out when the same speaker
/// sends the same `command` again within BAN_CONFIRM_SECONDS.
bool chat_ban_allowed(connection& speaker, std::string_view mask, ban_type type, std::string_view command);

/// For a ban an action takes by itself: true when it may be sent; a
/// refusal goes to the opers with flag w and the warnings log, and is never
/// overridden.
bool automatic_ban_allowed(std::string_view mask, ban_type type);
