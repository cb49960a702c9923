// How many chats the monitor holds, so that chats nobody has proved
// anything for cannot crowd out the opers and the server link: a bound per
// user@host, a bound on untrusted chats, and a time within which an
// untrusted chat must register.
#pragma once

#include <string_view>

struct connection;

/// Chats (pending or established) of one user@host at the same time.
inline constexpr int CHATS_PER_USERHOST = 3;
/// Chats of strangers at the offers made to one user@host at the same time.
inline constexpr int STRANGER_CHATS_PER_USERHOST = 2;
/// Untrusted chats (pending or established) at the same time.
inline constexpr int UNTRUSTED_CHATS_MAX = 20;
/// Seconds an untrusted chat may stay without registering.
inline constexpr int UNTRUSTED_CHAT_SECONDS = 60;

/// The chats, pending or established, whose IRC user and host are these;
/// strangers at the offers made to them do not count.
int chats_of(std::string_view user, std::string_view host);

/// The chats of strangers at the offers made to this user and host.
int stranger_chats_of(std::string_view user, std::string_view host);

/// The chats, pending or established, that are not trusted.
int untrusted_chats();

/// True (after telling `nick` why by NOTICE) when a new chat for user@host,
/// untrusted unless `may_be_trusted`, would pass a bound.
bool chat_refused_by_limits(std::string_view nick, std::string_view user, std::string_view host,
                            bool may_be_trusted);
