// The server's answers to the bans, unbans and kills that an oper's chat
// command sent: "Added K-Line [...]", "[...] already K-Lined by ...", "No
// K-Line for [...] found", "No such nick", "Permission Denied". They come to
// the monitor, not to the oper; each goes on to the chat whose command it
// answers, in the server's own words, whatever that chat's flags.
#pragma once

#include <string_view>

#include "monitor/core/connection.hpp"

/// Seconds within which an answer still belongs to the command.
inline constexpr int SERVER_ANSWER_SECONDS = 5;

/// Notes that `speaker`'s command has just sent the server a line about
/// `target` (a mask, an address or a nick), whose answer is to reach it.
void expect_server_answer(const connection& speaker, std::string_view target);

/// Start-up: puts the answer relay on the NOTICE chain and the numeric hooks.
void init_server_answers();
