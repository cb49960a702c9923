// The body of the server-notice fuzz targets, one per dialect: a notice of
// any kind with arbitrary text after the kind's own words never crashes the
// analysis, and one whose fields do not parse changes nothing and sends
// nothing; the same text from anybody but the server does nothing at all.
//
// Input: one byte choosing the beginning (an entry of the dialect's notice
// table, a substring rule's words, or nothing), one byte of options (the
// "*** Notice -- " prefix in bit 0; the target reads the rest), then the
// rest of the text. Each fuzz target is its own program, so the state here
// is that program's alone.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "monitor/detect/actions.hpp"
#include "monitor/detect/clones.hpp"
#include "monitor/detect/detect_state.hpp"
#include "monitor/notices/server_notices.hpp"
#include "monitor/clients/user_tables.hpp"
#include "monitor/irc/msg_handlers.hpp"
#include "monitor/core/state.hpp"
#include "tests/monitor/fuzz_work_dir.hpp"
#include "tests/monitor/process_end_catcher.hpp"

namespace {

const notice_dialect* fuzz_dialect = nullptr;
const char* fuzz_name = nullptr;
int server_peer = -1;
int chat_peer = -1;
std::unique_ptr<monitor_test::fuzz_work_dir> work_dir;

/// Bytes waiting on a peer socket (and drops them).
std::size_t drain(int fd) {
    std::size_t total = 0;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) total += static_cast<std::size_t>(n);
    return total;
}

/// A connection of `kind` on one end of a socket pair; returns the other.
int paired_connection(int kind, user_flags flags, connection** out) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) std::abort();
    connection* conn = make_connection();
    conn->fd.reset(fds[0]);
    conn->kind = kind;
    conn->flags = flags;
    *out = conn;
    return fds[1];
}

/// Everything a notice may change, as text (free slots left out).
std::string fingerprint() {
    std::string f;
    const auto& d = detection();
    auto num = [&f](long v) { f += std::to_string(v); f += ','; };
    for (const auto& a : d.actions)
        if (!a.name.empty()) { f += a.reason; num(a.method); num(a.ktime); }
    // The indexes' slots in a fixed order, so that equal contents compare equal.
    auto sorted = [&f](const auto& index, auto text) {
        std::vector<std::string> slots;
        index.for_each([&](const auto& s) { slots.push_back(text(s)); });
        std::sort(slots.begin(), slots.end());
        for (const auto& t : slots) f += t;
    };
    auto n = [](long v) { return std::to_string(v) + ","; };
    sorted(d.reconnects, [&](const reconnect_slot& s) { return s.host + s.ip + n(s.count) + n(s.first_seen); });
    sorted(d.rejections, [&](const rejection_slot& s) { return s.user + s.host + s.ip + n(s.count); });
    sorted(d.links, [&](const repeat_slot& s) { return s.user + s.host + n(s.count); });
    sorted(d.jupes, [&](const repeat_slot& s) { return s.user + s.host + n(s.count); });
    sorted(d.nick_floods, [&](const nick_flood_slot& s) { return s.user + s.host + s.nick + n(s.count) + n(s.reported); });
    sorted(d.failures, [&](const FailureRecord& r) { return r.user + r.host + n(r.count); });
    f += d.testline.mask;
    num(d.testline.requester != nullptr);
    num(static_cast<long>(user_tables().record_count));
    for (const UserLink* head : table(HOST_TABLE).buckets)
        for (const UserLink* l = head; l; l = l->next) {
            f += l->user->nick.view();
            num(l->user->clone_reported);
        }
    num(static_cast<long>(state().users.exemptions.size()));
    return f;
}

/// The beginnings a notice may have.
std::string beginning(std::uint8_t choice) {
    const notice_dialect& d = *fuzz_dialect;
    const std::size_t n = d.table.size() + d.substrings.size() + 1;
    const std::size_t i = choice % n;
    if (i < d.table.size()) return std::string(d.table[i].text);
    if (i < d.table.size() + d.substrings.size()) return "joe " + std::string(d.substrings[i - d.table.size()].needle);
    return "";
}

void init_once() {
    static bool done = false;
    if (done) return;
    done = true;
    work_dir = std::make_unique<monitor_test::fuzz_work_dir>(fuzz_name);
    const monitor_test::fuzz_work_dir::inside in(*work_dir);
    init_connections();
    connection* server = nullptr;
    connection* chat = nullptr;
    server_peer = paired_connection(KIND_SERVER, 0, &server);
    chat_peer = paired_connection(KIND_CHAT, 0xFFFFFFFFu & ~FLAG_PREF_MARKER, &chat);
    state().link.server = server;
    state().link.server_name = "irc.test";
    state().link.opered = true;
    state().config.channel = "#mon";
    // An empty userlist, so that reloads read something.
    std::fclose(std::fopen("etc/userlist.cf", "w"));
    state().config.userlist_path = "etc/userlist.cf";
}

}  // namespace

/// Runs one input against `dialect`; `kind` gives the server kind for the
/// input's option byte. `name` names the working directory.
inline int fuzz_one_notice(const notice_dialect& dialect, const char* name,
                           server_kind (*kind)(std::uint8_t options), const std::uint8_t* data,
                           std::size_t size) {
    if (size < 2) return 0;
    fuzz_dialect = &dialect;
    fuzz_name = name;
    init_once();
    const monitor_test::fuzz_work_dir::inside in(*work_dir);
    std::string text = beginning(data[0]) + std::string(reinterpret_cast<const char*>(data + 2), size - 2);
    if (text.find_first_of("\r\n") != std::string::npos || text.find('\0') != std::string::npos) return 0;
    const bool prefixed = data[1] & 1;
    state().server = kind(data[1]);
    if (prefixed) text = "*** Notice -- " + text;

    const auto parsed = parse_notice(dialect, text, state().server);
    // Being banned ends the program, by design; nothing else does.
    const bool banned = parsed && parsed->event == notice_event::banned;

    // A fresh state with two clients to exit, rename, kill or ban. The
    // tables are rebuilt only when the last notice changed them, which
    // keeps the runs fast.
    clear_registries();
    detection() = detection_state{};
    init_detection();
    state().users.exemptions.clear();
    if (user_tables().record_count != 2 || !find_user_by_mask("joe", true) || !find_user_by_mask("ann", true)) {
        init_user_tables();
        for (const char* nick : {"joe", "ann"}) {
            UserEntry e{};
            e.nick.assign(nick);
            e.user.assign(nick);
            e.host.assign("h.example.com");
            e.ip.assign("10.0.0.1");
            e.class_name.assign("users");
            add_user(e, true);
        }
    }
    drain(server_peer);
    drain(chat_peer);

    const std::string before = fingerprint();
    const auto ended = monitor_test::ended_status([&] { onservnotice("irc.test", text); });
    if (ended != (banned ? std::optional<int>(255) : std::nullopt)) std::abort();
    const std::size_t sent = drain(server_peer) + drain(chat_peer);
    if (!parsed && (fingerprint() != before || sent != 0)) std::abort();
    // The same text from anybody but the server does nothing at all.
    const std::string after = fingerprint();
    if (monitor_test::ended_status([&] { onservnotice("someone.else", text); })) std::abort();
    if (fingerprint() != after || drain(server_peer) + drain(chat_peer) != 0) std::abort();
    return 0;
}
