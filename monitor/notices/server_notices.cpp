// `onservnotice`: from the server's own notices to the client tables, the
// detectors, the actions and the reports of each oper audience.
#include "monitor/notices/server_notices.hpp"

#include <cstdlib>

#include "monitor/detect/actions.hpp"
#include "monitor/core/ascii_case.hpp"
#include "monitor/detect/clones.hpp"
#include "monitor/clients/table_walk.hpp"
#include "monitor/detect/trackers.hpp"
#include "monitor/clients/user_tables.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/process_end.hpp"
#include "monitor/irc/msg_handlers.hpp"
#include "monitor/core/output.hpp"
#include "monitor/irc/server_replies.hpp"
#include "monitor/core/text_fields.hpp"
#include "monitor/config/userlist.hpp"
#include "monitor/core/field_widths.hpp"

namespace {

/// One dialect and the servers it speaks for.
struct dialect_choice {
    // A plain function pointer suffices because the lambdas in the table capture nothing.
    bool (*speaks)(const server_kind& kind);
    const notice_dialect* dialect;
};

/// The dialects by server kind, first fit wins; the last one is the
/// fallback for servers that have not said what they are yet.
const dialect_choice dialects[] = {
    {[](const server_kind& k) { return k.hybrid && k.version >= 8; }, &hybrid8_dialect},
    {[](const server_kind&) { return true; }, &hybrid_dialect},
};

/// Sends the pending testline's chat the answer (`format` takes the
/// tested mask first), then forgets the request.
template <class... A>
void answer_testline(fmt::format_string<std::string&, A...> format, A&&... args) {
    // With no request pending, or its chat closed, the answer is dropped silently; `apply_notice`
    // can therefore call this for every testline event without checking first.
    connection* conn = testline_requester();
    if (!conn) return;
    send_to(*conn, format, detection().testline.mask, std::forward<A>(args)...);
    // Must follow the send, which reads the mask from the record that is reset here.
    clear_pending_testline();
}

/// The kill report: each bucket chain of the domain table names the victim
/// at most once.
void report_kill(const parsed_notice& n) {
    // The victim is looked up by nick without regard to case, and the report is made only when a
    // record is found, so a kill of an unknown client is neither sent nor logged. The `break`
    // leaves one chain, not the whole walk: a nick with records in two chains is reported twice.
    for_each_chain(DOMAIN_TABLE, [&](const std::vector<UserEntry*>& chain) {
        for (const UserEntry* e : chain) {
            if (!ascii_iequals(e->nick.view(), n.nick)) continue;
            send_to_opers(nullptr, FLAG_KILLS, "{} killed by {}: {}", n.nick, n.who, n.reason);
            log_message(LOG_MAIN, "{} killed by {}: {}", n.nick, n.who, n.reason);
            break;
        }
    });
}

/// A client record from the parsed fields.
UserEntry client_record(const parsed_notice& n) {
    UserEntry record{};
    record.nick.assign(n.nick);
    record.user.assign(n.user);
    record.host.assign(n.host);
    record.ip.assign(n.ip);
    record.class_name.assign(n.class_name);
    record.gecos.assign(n.gecos);
    record.uid.assign(n.uid);
    return record;
}

// Compared with the raw notice, before a dialect prefix is removed, because this path does not go
// through `parse_notice`.
constexpr std::string_view BANNED_NOTICE = "*** Banned: ";

/// The NOTICE-chain entry: the notice text is the last argument. Before the
/// welcome has named the server, only a server's ban notice counts: a ban
/// reaches the monitor on its first connection, before 001.
void notice_hook(const irc_source& source, irc_args argv) {
    // Also keeps `argv.back()` valid, since an empty argument list stops here.
    if (argv.size() < 3) return;
    if (state().link.server_name.empty()) {
        // An empty user part means the source is a bare server name rather than nick!user@host, so
        // another user cannot trigger the exit by sending this text. Only the event is set; the
        // banned case of `apply_notice` reads the server name from the state and not from the
        // notice.
        if (source.user.empty() && std::string_view(argv.back()).starts_with(BANNED_NOTICE)) {
            parsed_notice banned;
            banned.event = notice_event::banned;
            apply_notice(banned);
        }
        return;
    }
    // From here `onservnotice` compares the source with the server name, so notices from users and
    // from other servers end there.
    onservnotice(source.nick, argv.back());
}

// Has static lifetime because the same object is used both to remove and to add the handler.
notice_handler notice_entry_of_analysis{"server notices", nullptr, notice_hook};

// Used for flooder, drone and join flooder notices, which name the server they concern: those
// about another server are dropped, although the linked server sent them.
bool is_monitored_server(std::string_view name) { return ascii_iequals(name, state().link.server_name); }

}  // namespace

/// Puts the analysis on the NOTICE chain, once.
void register_notice_analysis() {
    // Removing first keeps one entry on the chain even if `init_detection` runs again; a second
    // entry would apply each notice twice.
    del_notice_handler(notice_entry_of_analysis);
    add_notice_handler(notice_entry_of_analysis);
}

// Looks the stored pointer up among the live connections and only compares addresses, so a pointer
// to a chat that has gone is not followed. The lookup has a side effect: a request whose chat is
// not found is forgotten, which frees the slot for `set_pending_testline`.
connection* testline_requester() {
    const connection* wanted = detection().testline.requester;
    if (!wanted) return nullptr;
    for (auto& conn : state().connections.live) {
        // The kind is checked as well as the address, so a match that is not a chat does not count
        // as the requester.
        if (conn.get() == wanted && conn->kind == KIND_CHAT) return conn.get();
    }
    // The chat closed before the server answered.
    clear_pending_testline();
    return nullptr;
}

// Row order matters because the last row accepts every server. Hybrid version 8 stops at the first
// row and gets `hybrid8_dialect`; hybrid version 7 fails it and falls to `hybrid_dialect`, as does
// a server of another kind.
const notice_dialect& dialect_for(const server_kind& kind) {
    for (const auto& choice : dialects) {
        if (choice.speaks(kind)) return *choice.dialect;
    }
    return hybrid_dialect;
}

// Table order decides, so an entry that is the beginning of another must stand after the longer
// one or it would hide it. The result points into the dialect's table and needs no freeing.
const notice_entry* matching_entry(const notice_dialect& dialect, std::string_view text) {
    for (const auto& entry : dialect.table) {
        if (text.starts_with(entry.text)) return &entry;
    }
    return nullptr;
}

notice_kind classify_notice(const notice_dialect& dialect, std::string_view text) {
    const notice_entry* entry = matching_entry(dialect, text);
    return entry ? entry->kind : NOTICE_IGNORE;
}

// Trailing spaces are allowed: "was " counts as one word and gives true, while "was killed" has a
// second word and "Notice:" has a colon, so both give false. An empty entry gives true. The first
// character is held to the same set as the rest, so a leading digit passes.
bool nickname_could_begin(std::string_view entry) {
    const std::size_t space = entry.find(' ');
    if (space != std::string_view::npos && entry.find_first_not_of(' ', space) != std::string_view::npos)
        return false;  // a second word
    constexpr std::string_view nick_characters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789[]\\`_^{|}-";
    return entry.substr(0, space).find_first_not_of(nick_characters) == std::string_view::npos;
}

std::optional<parsed_notice> parse_notice(const notice_dialect& dialect, std::string_view text,
                                          const server_kind& kind) {
    if (ascii_istarts_with(text, dialect.prefix)) text.remove_prefix(dialect.prefix.size());
    const notice_entry* entry = matching_entry(dialect, text);
    const notice_match match{text, entry ? entry->text : std::string_view{}, kind, dialect.nick_length};
    const notice_kind k = entry ? entry->kind : NOTICE_IGNORE;
    /// The kind's reading of the notice; none when it is malformed.
    const auto by_kind = [&]() -> std::optional<parsed_notice> {
        parsed_notice out;
        for (const auto& rule : dialect.kinds) {
            if (rule.kind != k) continue;
            if (!rule.parse(match, out)) return std::nullopt;
            return out;
        }
        return out;  // unreachable for a table kind: every_kind_parsed holds for each dialect
    };
    if (entry && !nickname_could_begin(entry->text)) return by_kind();
    // A notice that begins with a word a nick could be: the kind's own
    // reading comes first when it finds one (so that text the client put
    // after its entry, as a LINKS mask, is not taken for an oper's notice),
    // else the substring rules, as for an oper named like the entry.
    const auto kind_reading = entry ? by_kind() : std::nullopt;
    if (kind_reading && kind_reading->event != notice_event::ignored) return kind_reading;
    for (const auto& rule : dialect.substrings) {
        if (text.find(rule.needle) == std::string_view::npos) continue;
        parsed_notice out;
        if (!rule.parse(match, out)) return std::nullopt;
        return out;
    }
    return entry ? kind_reading : parsed_notice{};
}

// Everything that changes state or sends a report happens here, after parsing has succeeded. Each
// case relies only on the fields listed beside its event in the header.
void apply_notice(const parsed_notice& n) {
    using E = notice_event;
    switch (n.event) {
    case E::ignored: break;
    case E::testline_class: answer_testline("{} has access to class {}", n.detail); break;
    case E::testline_klined: answer_testline("{} has been K-lined: {}", n.reason); break;
    case E::no_aconf: answer_testline("{} does not have access"); break;
    case E::oper_up:
        // Without a nick there is no client to mark, but the opers are still told.
        if (!n.nick.empty()) mark_irc_oper(n.nick, n.user, n.host);
        send_to_opers(nullptr, FLAG_WARN, "*** {} has just become an irc operator {}", n.who, n.detail);
        break;
    case E::kline_change:
        send_line_to_opers(nullptr, FLAG_KILLS, n.detail);
        log_text(LOG_MAIN, n.detail);
        break;
    case E::gline_request:
        send_to_opers(nullptr, FLAG_KILLS, "GLINE for {}@{} requested by {} [{}]: {}", n.user, n.host,
                      n.who, n.server, n.reason);
        break;
    case E::gline_trigger:
        send_to_opers(nullptr, FLAG_KILLS, "GLINE for {}@{} triggered by {}: {}", n.user, n.host, n.who,
                      n.reason);
        break;
    case E::rehash_dns: send_to_opers(nullptr, FLAG_SPY, "*** {} is rehashing DNS", n.who); break;
    case E::rehash_config:
        send_to_opers(nullptr, FLAG_SPY, "*** {} is rehashing config file", n.who);
        reload_userlist();
        break;
    case E::clear_temp_klines:
        send_to_opers(nullptr, FLAG_KILLS, "*** {} is clearing temp klines", n.who);
        break;
    case E::clear_glines: send_to_opers(nullptr, FLAG_KILLS, "*** {} is clearing g-lines", n.who); break;
    case E::garbage_collecting:
        send_to_opers(nullptr, FLAG_SPY, "*** {} is garbage collecting", n.who);
        break;
    case E::kill: report_kill(n); break;
    case E::client_connect: {
        UserEntry record = client_record(n);
        add_user(record, false);
        break;
    }
    case E::client_exit: {
        UserEntry record = client_record(n);
        remove_user(record);
        break;
    }
    case E::unauthorized: count_failure(n.user, n.host); break;
    case E::nick_change:
        // The tracker receives only the new nick, while the rename needs both the old and the new
        // one.
        track_nick_change(n.user, n.host, n.nick);
        rename_user(n.user, n.host, n.old_nick, n.nick);
        break;
    case E::links:
        send_to_opers(nullptr, FLAG_SPY, "[LINKS by {} ({}@{})]", n.nick, n.user, n.host);
        track_links(n.nick, n.user, n.host);
        break;
    case E::stats:
        // The hook may be unset, hence the second test. Only lower-case 'p' calls it; the report
        // below goes out for every letter.
        if (n.letter == 'p' && detection().stats_p_report) detection().stats_p_report(n.nick);
        send_to_opers(nullptr, FLAG_SPY, "[STATS {} requested by {} ({})]", n.letter, n.nick, n.detail);
        break;
    case E::signal: reload_userlist(); break;
    case E::link_with: send_to_opers(nullptr, FLAG_LINKS, "Link with {}", n.detail); break;
    case E::squit: send_to_opers(nullptr, FLAG_LINKS, "SQUIT for {} from {}", n.server, n.detail); break;
    case E::motd: send_to_opers(nullptr, FLAG_SPY, "[MOTD requested by {}]", n.detail); break;
    case E::flooder:
        // Leaves before both the report and the action, so a flood on another server causes
        // neither.
        if (!is_monitored_server(n.server)) break;
        send_to_opers(nullptr, FLAG_WARN, "*** Flooder {} ({}@{}) target: {}", n.nick, n.user, n.host,
                      n.detail);
        handle_action(ACTION_FLOOD, n.nick, n.user, n.host, std::nullopt, std::nullopt);
        break;
    case E::jupe_join: track_jupe_join(n.nick, n.user, n.host, n.detail); break;
    case E::spambot: handle_action(ACTION_SPAM, n.nick, n.user, n.host, std::nullopt, std::nullopt); break;
    case E::rejection: track_rejection(n.detail, n.reason); break;
    case E::banned:
        // Before the welcome the server has no name yet; the S: host stands in.
        send_to_opers(nullptr, ALL_OPERS, "I am banned from {}.  Exiting..",
                      state().link.server_name.empty() ? state().config.server_host : state().link.server_name);
        log_message(LOG_ERROR, "onservnotice Banned from server.  Exiting.");
        // There is no `break` after this call: it must not return, or control would run on into
        // the drone case.
        end_process(255);
    case E::drone:
        if (!is_monitored_server(n.server)) break;
        send_to_opers(nullptr, FLAG_WARN, "Possible drone flooder: {}!{}@{} target: {}", n.nick, n.user,
                      n.host, n.detail);
        break;
    case E::server_split:
        send_to_opers(nullptr, FLAG_LINKS, "Server {} split from {}", n.server, n.detail);
        break;
    case E::server_introduced:
        send_to_opers(nullptr, FLAG_LINKS, "Server {} being introduced by {}", n.server, n.detail);
        break;
    case E::failed_oper:
        send_to_opers(nullptr, FLAG_WARN, "*** Failed oper attempt by {} {}", n.who, n.detail);
        break;
    case E::info: send_to_opers(nullptr, FLAG_SPY, "[INFO requested by {} ({})]", n.who, n.detail); break;
    case E::active: send_to_opers(nullptr, FLAG_KILLS, "*** Active for {}", n.detail); break;
    case E::join_flooder:
        if (!is_monitored_server(n.server)) break;
        send_to_opers(nullptr, FLAG_WARN, "Possible join flooder: {}!{}@{} target: {}", n.nick, n.user,
                      n.host, n.detail);
        break;
    case E::oper_message:
        send_to_opers(nullptr, FLAG_WALLOPS, "{} {} -> {}", n.reason, n.who, n.detail);
        break;
    }
}

// The server kind is used twice, to choose the dialect and again inside its rules, which may
// differ by version.
void onservnotice(std::string_view source, std::string_view text) {
    const auto& s = state();
    if (!ascii_iequals(source, s.link.server_name)) return;
    const auto parsed = parse_notice(dialect_for(s.server), text, s.server);
    if (parsed) apply_notice(*parsed);
}

bool set_pending_testline(const connection& requester, std::string_view mask) {
    if (testline_requester()) return false;
    detection().testline = pending_testline{&requester, bounded(mask, USERHOST_LEN)};
    return true;
}

// Replaces the whole record, so the requester and its mask are forgotten together.
void clear_pending_testline() { detection().testline = pending_testline{}; }
