// The action table: one named response per kind of offence, and the code
// that applies it to one client (ban mask, k-line, temporary k-line or
// d-line, warnings to the opers and the report channel).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "monitor/detect/detect_state.hpp"

/// A text argument that may be absent (which differs from empty).
using opt_text = std::optional<std::string_view>;

/// Indices of the built-in actions, in their order of creation; the index
/// is also the exemption bit of the action.
inline constexpr int ACTION_CFLOOD = 0;
inline constexpr int ACTION_VCLONE = 1;
inline constexpr int ACTION_FLOOD = 2;
inline constexpr int ACTION_LINK = 3;
inline constexpr int ACTION_SPAM = 4;
inline constexpr int ACTION_CLONE = 5;
inline constexpr int ACTION_RCLONE = 6;
inline constexpr int ACTION_NFLOOD = 7;
inline constexpr int ACTION_JUPE = 8;

/// A mask style is three hex digits, each choosing how one part of the
/// ban mask is made from the client's user@host:
///
///   digit     part                   1           2                   3
///   hundreds  user beginning with ~  ~*          * and the user (*)  *
///   tens      any other user         the user    * and the user (*)  *
///   units     host                   the host    widened: a.b.c.*    the host
///                                                or *.domain
///
/// (*) its first character dropped when it would not fit in the user part.
/// Any digit other than 2 or 3 acts as 1. So 0x121 bans
/// *joe@dial1.example.com (~joe: ~*@dial1.example.com), 0x331 bans
/// *@dial1.example.com and 0x122 bans *joe@*.example.com.

/// Mask style of an action created without one.
inline constexpr std::int32_t DEFAULT_MASK_STYLE = 0x121;
/// Method of a new action: warn in DCC chat and in the channel.
inline constexpr std::int32_t DEFAULT_METHOD = METHOD_DCCWARN | METHOD_IRCWARN;

/// Empties the table and creates the built-in actions in their order, then
/// lets the configuration reach the table through its access hooks.
void init_actions();

/// Finds the action by name or creates it in the first free slot (method
/// dccwarn+ircwarn, ktime 0), then sets its mask style and, when `reason`
/// is not empty, its reason. Returns the index, or none when the table is
/// full.
std::optional<int> add_action(std::string_view name, std::int32_t mask_style,
                              std::string_view reason);

/// Index of the action named `name` (ASCII case-insensitive), or none.
std::optional<int> find_action(std::string_view name);

/// The action at `index`, or nullptr when the index is out of range or the
/// slot is free.
Action* action_at(int index);

/// The method keywords of a bit set separated by single spaces, in the order
/// ircwarn, dccwarn, dline, kline, tkline; empty for 0.
std::string method_text(std::int32_t method);

/// The ban mask for a client under the action's mask style, or none when no
/// client can be chosen (no user and host, and no nick that finds one) or
/// the host cannot be widened as the style asks.
std::optional<std::string> get_method_userhost(int action, opt_text nick, opt_text user,
                                               opt_text host);

/// Applies the action to one client: checks the arguments (problems go to
/// the warnings log), honours exemptions, sends the ban the method asks for
/// and warns the opers and the report channel.
void handle_action(int action, opt_text nick, opt_text user, opt_text host, opt_text ip,
                   opt_text extra);
