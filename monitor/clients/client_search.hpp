// The searches of the client tables: every client whose user@host, user
// name, host, user@address, nick or gecos matches a pattern, listed to the
// oper who asked.
#pragma once

#include <string>

#include "monitor/clients/client_pattern.hpp"
#include "monitor/clients/table_walk.hpp"
#include "monitor/core/connection.hpp"

/// What a user@host search compares: the whole "user@host", or the user
/// name or the host alone (regular expressions keep their anchors there).
enum class userhost_part { userhost, user, host };

/// The text of `e` that a user@host search compares; `scratch` holds it
/// when it has to be built.
std::string_view userhost_subject(const UserEntry& e, userhost_part part, std::string& scratch);

/// True for the masks that would list the whole table ("*" and "*@*").
bool lists_everybody(std::string_view mask);

/// `.list`, `.ulist`, `.hlist`: the clients whose `part` matches.
void search_userhost(connection& conn, const client_pattern& pattern, userhost_part part);

/// `.vlist`: the clients whose "user@ip" matches, in iptable order.
void search_userip(connection& conn, const client_pattern& pattern);

/// `.nfind`: the clients whose nick matches.
void search_nick(connection& conn, const client_pattern& pattern);

/// `.gecos`: the clients whose gecos matches; an empty gecos never does.
void search_gecos(connection& conn, const client_pattern& pattern);
