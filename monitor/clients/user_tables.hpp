// The client tables: one record per client known to be on the server,
// reachable through four tables of 3001 bucket chains keyed by user name,
// host, domain and network (class C, or the IPv6 prefix). Chains list the newest clients first;
// reports walk them in that order.
//
// Beside the chains sit indexes of the live records by host and by class-C
// network, so that adding, removing and renaming a client and the
// connect-time clone checks look only at clients with the same key,
// however many others share their bucket. Their groups are a little wider
// than one key: a host group holds every host a ban without wildcards
// names alike (case and the writing of an address aside), a network group
// every network key equal ignoring case, so that the ban checks find all
// the clients such a ban can cover. Every other use compares exactly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "monitor/clients/key_index.hpp"
#include "monitor/clients/object_pool.hpp"
#include "monitor/clients/table_keys.hpp"
#include "monitor/core/ascii_case.hpp"
#include "monitor/core/field_widths.hpp"

struct connection;
struct UserEntry;

/// One node of a bucket chain.
struct UserLink {
    UserEntry* user = nullptr;
    UserLink* next = nullptr;
    UserLink* prev = nullptr;  // so that a node leaves its chain at once
};

/// The tables, in the order of the node slots of a record.
enum table_id : int { USER_TABLE = 0, HOST_TABLE = 1, DOMAIN_TABLE = 2, IP_TABLE = 3, TABLE_COUNT = 4 };

/// One connected client. Created zero-filled; text fields are cut to their
/// sizes. The bookkeeping at the end belongs to the tables.
struct UserEntry {
    fixed_text<CLIENT_NICK_LEN + 1> nick;  // nick lengths of hybrid 8 servers
    fixed_text<CLIENT_NICK_LEN + 1> nick_key;  // nick in lower case: the nick index's key
    fixed_text<CLIENT_UID_LEN + 1> uid;        // the server's client id, when it gave one
    fixed_text<CLIENT_USER_LEN + 1> user;  // with a leading "~" when the server marks it
    fixed_text<CLIENT_HOST_LEN + 1> host;
    fixed_text<CLIENT_GECOS_LEN + 1> gecos;  // only for clients seen connecting
    ip_field ip;                // normalised; "0.0.0.0" when none was given
    ip_field ip_class;          // its network, see `client_network`
    fixed_text<CLIENT_HOST_LEN + 1> domain;
    fixed_text<CLIENT_CLASS_LEN + 1> class_name;
    std::int32_t connect_time = 0;    // 0 for clients learned from TRACE
    std::int32_t clone_reported = 0;  // last clone report listing it; 0 = never
    std::int32_t link_count = 0;      // table nodes pointing here
    bool irc_oper = false;            // the server said it is an IRC operator

    std::array<UserLink*, TABLE_COUNT> nodes{};  // this record's node per table, or null
    UserEntry* newer_same_host = nullptr;
    UserEntry* older_same_host = nullptr;
    UserEntry* newer_same_class = nullptr;
    UserEntry* older_same_class = nullptr;
    UserEntry* newer_same_nick = nullptr;
    UserEntry* older_same_nick = nullptr;
    UserEntry* newer_same_uid = nullptr;
    UserEntry* older_same_uid = nullptr;
};

/// One table: 3001 chain heads and the number of nodes linked.
struct user_table {
    std::array<UserLink*, TABLE_BUCKETS> buckets{};
    std::size_t node_count = 0;
};

/// Connect-time checks that the clone detection installs; unset ones are
/// skipped.
struct connect_checks {
    void (*host_clones)(std::string_view host) = nullptr;
    void (*ip_clones)(std::string_view ip_class) = nullptr;
    void (*reconnect_clones)(std::string_view host, std::string_view ip) = nullptr;
};

struct client_tables {
    std::array<user_table, TABLE_COUNT> tables;
    /// Every live record by host (grouped by `same_named_host`), and every
    /// record with a class-C key by that key ignoring case (whether or not
    /// it is still linked into a table).
    key_index by_host{[](const UserEntry& e) { return e.host.view(); }, &UserEntry::newer_same_host,
                      &UserEntry::older_same_host, named_host_hash, same_named_host};
    key_index by_class{[](const UserEntry& e) { return e.ip_class.view(); }, &UserEntry::newer_same_class,
                       &UserEntry::older_same_class, folded_hash, ascii_iequals};
    /// Every live record by its nick (ASCII case ignored), and by the
    /// server's client id when it has one.
    key_index by_nick{[](const UserEntry& e) { return e.nick_key.view(); }, &UserEntry::newer_same_nick,
                      &UserEntry::older_same_nick};
    key_index by_uid{[](const UserEntry& e) { return e.uid.view(); }, &UserEntry::newer_same_uid,
                     &UserEntry::older_same_uid};
    /// Every live record `outside_name_domain` takes: the few that a
    /// wildcard domain ban finds apart from the domain table's chains.
    std::unordered_set<UserEntry*> outside_domain;
    std::size_t record_count = 0;
    connect_checks checks;
    /// Where records and nodes come from; each is still made and released
    /// on its own.
    object_pool<UserEntry> record_pool;
    object_pool<UserLink> node_pool;
};

/// The tables of the process.
client_tables& user_tables();

/// The table `id` (usertable, host_table, domaintable, iptable).
user_table& table(table_id id);

/// Empties the tables without sending anything; called once at start-up.
void init_user_tables();

/// Adds a client from a filled scratch record (nick, user, host, ip,
/// class_name, gecos, uid). For a client seen connecting (from_trace false)
/// the connect time and gecos are kept and the connect-time checks run. A
/// record that still holds the nick is stale (the server gives a nick to
/// one client) and goes first, without a report.
void add_user(const UserEntry& fields, bool from_trace);

/// Removes a client that exited (nick, user, host, ip, uid; ip and uid may
/// be empty): by its client id when the exit carries one; else, when no
/// record has its user@host (a host the server showed otherwise before,
/// as for a spoofed client listed by TRACE), the record with its nick,
/// user and address; else from each table by host, user and nick, falling
/// back to user and host alone. Each table that still does not find it is
/// reported to the opers.
void remove_user(const UserEntry& fields);

/// Unlinks the first node of the chain of `key` whose record has the given
/// host, user and nick (absent ones are not compared) and releases the
/// record with its last node. Returns 1 when a node was removed, else 0.
int remove_from_table(table_id id, std::string_view key, std::optional<std::string_view> host,
                      std::optional<std::string_view> user, std::optional<std::string_view> nick);

/// Gives the first client with this user, host and old nick the new nick;
/// without one, the client holding the old nick. A stale record that
/// still holds the new nick goes first.
void rename_user(std::string_view user, std::string_view host, std::string_view old_nick,
                 std::string_view new_nick);

/// The first client in domaintable order whose nick (by_nick) or host
/// matches the mask; null when none does or there is no mask.
UserEntry* find_user_by_mask(std::optional<std::string_view> mask, bool by_nick);

/// The client whose nick is `nick` (ASCII case-insensitive, no wildcards),
/// or null.
UserEntry* find_user_by_nick(std::string_view nick);

/// Marks the clients with this nick, user and host as IRC operators.
void mark_irc_oper(std::string_view nick, std::string_view user, std::string_view host);

/// Releases every record and node, then starts a new TRACE collection.
void clear_user_tables();

/// The `.mem` report to `conn`.
void report_memory(connection& conn);

/// Calls `visit` with every client in host_table whose host is `host`,
/// in chain order (newest first).
template <class F>
void for_each_with_host(std::string_view host, F&& visit) {
    for (UserEntry* e = user_tables().by_host.find(host); e; e = e->older_same_host)
        if (e->nodes[HOST_TABLE] && e->host.view() == host) visit(*e);
}

/// Calls `visit` with every client in iptable whose class-C key is
/// `ip_class`, in chain order (newest first).
template <class F>
void for_each_with_ip_class(std::string_view ip_class, F&& visit) {
    for (UserEntry* e = user_tables().by_class.find(ip_class); e; e = e->older_same_class)
        if (e->nodes[IP_TABLE] && e->ip_class.view() == ip_class) visit(*e);
}
