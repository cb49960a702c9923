// The user-flag bits of a DCC chat or an oper entry. Every sender names its
// audience with a mask of these; a chat receives a line when its flags share
// at least one bit with the mask.
#pragma once

#include <cstdint>

using user_flags = std::uint32_t;

inline constexpr user_flags FLAG_REGISTERED = 0x1;      // passed `register`
inline constexpr user_flags FLAG_KLINE = 0x2;           // K: may use kline
inline constexpr user_flags FLAG_INVISIBLE = 0x4;       // i
inline constexpr user_flags FLAG_PARTYLINE = 0x8;       // p
inline constexpr user_flags FLAG_NO_DLINE = 0x10;       // D: barred from dline
inline constexpr user_flags FLAG_SUSPENDED = 0x20;      // S
inline constexpr user_flags FLAG_OPER = 0x100;          // matched an oper entry; general notices
inline constexpr user_flags FLAG_LINKS = 0x200;         // x: server link notices
inline constexpr user_flags FLAG_PRIVMSG = 0x400;       // m: private messages to the monitor
inline constexpr user_flags FLAG_NOTICES = 0x800;       // n: other server notices
inline constexpr user_flags FLAG_WARN = 0x1000;         // w: clones, flooders, violations
inline constexpr user_flags FLAG_WALLOPS = 0x2000;      // o: WALLOPS, LOCOPS, OPERWALL
inline constexpr user_flags FLAG_ADMIN = 0x4000;        // M: admin
inline constexpr user_flags FLAG_SPY = 0x8000;          // y: STATS, LINKS, MOTD requests
inline constexpr user_flags FLAG_KILLS = 0x10000;       // k: kills, k-lines, g-lines
inline constexpr user_flags FLAG_PREF_MARKER = 0x200000;  // only in preference files

/// Audience of general notices.
inline constexpr user_flags ALL_OPERS = FLAG_OPER;
/// Audience of module and event-table notices.
inline constexpr user_flags ADMINS = FLAG_ADMIN;

/// One letter of a user flag and its bit.
struct flag_letter {
    char letter;
    user_flags bit;
};

/// Privilege letters, which only an admin may change, in display order.
inline constexpr flag_letter privilege_letters[] = {
    {'M', FLAG_ADMIN}, {'K', FLAG_KLINE}, {'D', FLAG_NO_DLINE}, {'S', FLAG_SUSPENDED}};

/// Preference letters, which every oper may change for himself, in display order.
inline constexpr flag_letter preference_letters[] = {
    {'k', FLAG_KILLS}, {'w', FLAG_WARN},     {'y', FLAG_SPY},
    {'i', FLAG_INVISIBLE}, {'o', FLAG_WALLOPS}, {'p', FLAG_PARTYLINE},
    {'x', FLAG_LINKS}, {'m', FLAG_PRIVMSG},  {'n', FLAG_NOTICES}};
