// The client tables: records, bucket chains and the exact-key indexes.
#include "monitor/clients/user_tables.hpp"

#include "monitor/core/ascii_case.hpp"
#include "monitor/core/log.hpp"
#include "monitor/irc/match.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"

namespace {

/// The key of `e` in table `id`.
std::string_view key_of(const UserEntry& e, table_id id) {
    switch (id) {
    case USER_TABLE: return e.user.view();
    case HOST_TABLE: return e.host.view();
    case DOMAIN_TABLE: return e.domain.view();
    default: return e.ip_class.view();
    }
}

/// Links `e` at the head of the chain of its key in table `id`.
void link_into(table_id id, UserEntry& e) {
    user_table& t = table(id);
    UserLink*& head = t.buckets[table_hash(key_of(e, id))];
    UserLink* node = user_tables().node_pool.make();
    node->user = &e;
    node->next = head;
    if (head) head->prev = node;
    head = node;
    e.nodes[id] = node;
    ++e.link_count;
    ++t.node_count;
}

/// Frees a record whose last node has gone.
void release_record(UserEntry& e) {
    auto& t = user_tables();
    t.by_host.remove(e);
    if (!e.ip_class.empty()) t.by_class.remove(e);
    t.by_nick.remove(e);
    if (!e.uid.empty()) t.by_uid.remove(e);
    if (!t.outside_domain.empty()) t.outside_domain.erase(&e);
    --t.record_count;
    t.record_pool.release(&e);
}

/// Unlinks `e`'s node from table `id`, releasing `e` with its last node.
void unlink_node(table_id id, UserEntry& e) {
    user_table& t = table(id);
    UserLink* node = e.nodes[id];
    if (node->prev)
        node->prev->next = node->next;
    else
        t.buckets[table_hash(key_of(e, id))] = node->next;
    if (node->next) node->next->prev = node->prev;
    e.nodes[id] = nullptr;
    --t.node_count;
    user_tables().node_pool.release(node);
    if (e.link_count > 0) --e.link_count;
    if (e.link_count == 0) release_record(e);
}

/// True when each given field equals the record's.
bool fields_match(const UserEntry& e, std::optional<std::string_view> host, std::optional<std::string_view> user,
                  std::optional<std::string_view> nick) {
    return (!host || e.host.view() == *host) && (!user || e.user.view() == *user) &&
           (!nick || e.nick.view() == *nick);
}

/// Starts loading the chain neighbours of `e`'s nodes, so that unlinking
/// them waits for memory about once instead of once per neighbour.
void prefetch_links(const UserEntry& e) {
    for (const UserLink* n : e.nodes)
        if (n) __builtin_prefetch(n, 1);
    for (const UserLink* n : e.nodes) {
        if (!n) continue;
        if (n->prev) __builtin_prefetch(n->prev, 1);
        if (n->next) __builtin_prefetch(n->next, 1);
    }
}

/// Unlinks every node of `e`, which releases it.
void unlink_all(UserEntry& e) {
    for (int id = 0; id < TABLE_COUNT; ++id) {
        if (!e.nodes[static_cast<std::size_t>(id)]) continue;
        const bool last = e.link_count <= 1;
        unlink_node(static_cast<table_id>(id), e);
        if (last) return;
    }
}

/// `nick` as the nick index keys it: one key for the writings the server
/// takes for one nick. Hybrid 8 compares nicks in ASCII; the older servers
/// also take []\^ for {}|~, so there "op[" and "op{" are one client.
fixed_text<CLIENT_NICK_LEN + 1> nick_key_of(std::string_view nick) {
    fixed_text<CLIENT_NICK_LEN + 1> key;
    key.assign(nick);
    const server_kind& server = state().server;
    const bool ascii_only = server.hybrid && server.version >= 8;
    for (char* c = key.text; *c; ++c) {
        *c = ascii_lower(*c);
        if (ascii_only) continue;
        switch (*c) {
        case '[': *c = '{'; break;
        case ']': *c = '}'; break;
        case '\\': *c = '|'; break;
        case '^': *c = '~'; break;
        default: break;
        }
    }
    return key;
}

/// Sets the nick of a linked record, keeping the nick index.
void set_nick(UserEntry& e, std::string_view nick) {
    auto& t = user_tables();
    t.by_nick.remove(e);
    e.newer_same_nick = e.older_same_nick = nullptr;
    e.nick.assign(nick);
    e.nick_key = nick_key_of(e.nick.view());
    t.by_nick.insert(e);
}

/// Drops, without a report, every record that holds `nick` but `keep`: the
/// server gives one nick to one client, so such a record is one whose exit
/// the monitor could not match.
void drop_stale_nick(std::string_view nick, const UserEntry* keep = nullptr) {
    if (nick.empty()) return;
    const auto key = nick_key_of(nick);
    for (UserEntry* e = user_tables().by_nick.find(key.view()); e;) {
        UserEntry* older = e->older_same_nick;
        if (e != keep) unlink_all(*e);
        e = older;
    }
}

/// Frees every node and record, leaving the tables empty.
void free_all() {
    auto& t = user_tables();
    t.by_host.clear();
    t.by_class.clear();
    t.by_nick.clear();
    t.by_uid.clear();
    t.outside_domain.clear();
    for (user_table& tab : t.tables) {
        tab.buckets.fill(nullptr);
        tab.node_count = 0;
    }
    t.record_count = 0;
    t.node_pool.reset();
    t.record_pool.reset();
}

/// The record of an exit whose user@host no record has: the one with its
/// nick, user and address (the server showed it under another host in
/// TRACE, as it does for spoofed clients). None when there is none.
UserEntry* record_shown_elsewhere(const UserEntry& fields) {
    auto& t = user_tables();
    for (const UserEntry* e = t.by_host.find(fields.host.view()); e; e = e->older_same_host)
        if (e->host.view() == fields.host.view() && e->user.view() == fields.user.view()) return nullptr;
    const client_address address = client_address_of(fields.ip.view());
    if (is_unknown_ip(address.ip.view())) return nullptr;
    for (UserEntry* e = t.by_nick.find(nick_key_of(fields.nick.view()).view()); e; e = e->older_same_nick)
        if (e->user.view() == fields.user.view() && e->ip.view() == address.ip.view()) return e;
    return nullptr;
}

}  // namespace

client_tables& user_tables() {
    static client_tables t;
    return t;
}

user_table& table(table_id id) { return user_tables().tables[id]; }

void init_user_tables() {
    free_all();
    user_tables().checks = connect_checks{};
}

void add_user(const UserEntry& fields, bool from_trace) {
    auto& t = user_tables();
    drop_stale_nick(fields.nick.view());
    UserEntry* e = t.record_pool.make();
    e->nick.assign(fields.nick.view());
    e->nick_key = nick_key_of(e->nick.view());
    e->uid.assign(fields.uid.view());
    e->user.assign(fields.user.view());
    e->host.assign(fields.host.view());
    e->class_name.assign(fields.class_name.view());
    e->irc_oper = fields.irc_oper;
    const client_address address = client_address_of(fields.ip.view());
    e->ip = address.ip;
    e->ip_class = address.network;
    if (!from_trace) {
        e->connect_time = static_cast<std::int32_t>(refresh_now());
        e->gecos.assign(fields.gecos.view());
    }
    numeric_domain scratch;
    e->domain.assign(domain_of(e->host.view(), scratch));

    link_into(USER_TABLE, *e);
    link_into(HOST_TABLE, *e);
    link_into(DOMAIN_TABLE, *e);
    if (!e->ip_class.empty()) link_into(IP_TABLE, *e);
    t.by_host.insert(*e);
    if (!e->ip_class.empty()) t.by_class.insert(*e);
    t.by_nick.insert(*e);
    if (!e->uid.empty()) t.by_uid.insert(*e);
    if (outside_name_domain(e->host.view(), e->ip.view())) t.outside_domain.insert(e);
    ++t.record_count;

    if (from_trace) return;
    // The checks may act on the client; they get copies of its keys.
    const auto host = e->host;
    const ip_field ip_class = e->ip_class;
    const ip_field ip = e->ip;
    if (t.checks.host_clones) t.checks.host_clones(host.view());
    if (t.checks.ip_clones) t.checks.ip_clones(ip_class.view());
    if (t.checks.reconnect_clones) t.checks.reconnect_clones(host.view(), ip.view());
}

int remove_from_table(table_id id, std::string_view key, std::optional<std::string_view> host,
                      std::optional<std::string_view> user, std::optional<std::string_view> nick) {
    const int bucket = table_hash(key);
    if (host) {
        // Every node of this chain with this host belongs to a record of the
        // host index, which lists them in the same (newest first) order.
        for (UserEntry* e = user_tables().by_host.find(*host); e; e = e->older_same_host) {
            if (!e->nodes[id] || table_hash(key_of(*e, id)) != bucket) continue;
            if (!fields_match(*e, host, user, nick)) continue;
            unlink_node(id, *e);
            return 1;
        }
        return 0;
    }
    for (UserLink* node = table(id).buckets[bucket]; node; node = node->next) {
        if (fields_match(*node->user, host, user, nick)) {
            unlink_node(id, *node->user);
            return 1;
        }
    }
    return 0;
}

void remove_user(const UserEntry& fields) {
    const std::string_view nick = fields.nick.view();
    const std::string_view user = fields.user.view();
    const std::string_view host = fields.host.view();
    if (!fields.uid.empty()) {
        if (UserEntry* e = user_tables().by_uid.find(fields.uid.view())) return unlink_all(*e);
    }
    if (UserEntry* e = record_shown_elsewhere(fields)) return unlink_all(*e);
    user_tables().by_host.prefetch(host);
    numeric_domain scratch;
    const std::string_view domain = domain_of(host, scratch);
    const ip_field ip_class = client_address_of(fields.ip.view()).network;
    user_tables().by_class.prefetch(ip_class.view());
    if (const UserEntry* likely = user_tables().by_host.find(host)) prefetch_links(*likely);

    /// Removes from one table, without the nick when that fails.
    const auto remove_from = [&](table_id id, std::string_view key) {
        return remove_from_table(id, key, host, user, nick) || remove_from_table(id, key, host, user, std::nullopt);
    };
    if (!remove_from(HOST_TABLE, host)) {
        send_to_opers(nullptr, ALL_OPERS, "*** Error removing {}!{}@{} from host table!", nick, user, host);
        debug_trace("*** Error removing {}!{}@{} from host table!\n", nick, user, host);
    }
    if (!remove_from(DOMAIN_TABLE, domain)) {
        send_to_opers(nullptr, ALL_OPERS, "*** Error removing {}!{}@{} from domain table!", nick, user, host);
        debug_trace("*** Error removing {}!{}@{} from domain table!\n", nick, user, host);
    }
    if (!remove_from(USER_TABLE, user)) {
        send_to_opers(nullptr, ALL_OPERS, "*** Error removing {}!{}@{} from user table!", nick, user, host);
        debug_trace("*** Error removing {}!{}@{} from user table!\n", nick, user, host);
    }
    if (!remove_from(IP_TABLE, ip_class.view())) {
        send_to_opers(nullptr, ALL_OPERS, "*** Error removing {}!{}@{} [{}] from iptable!", nick, user, host,
                      ip_class.view());
        debug_trace("*** Error removing {}!{}@{} [{}] from iptable table!\n", nick, user, host, ip_class.view());
    }
}

void rename_user(std::string_view user, std::string_view host, std::string_view old_nick,
                 std::string_view new_nick) {
    UserEntry* found = nullptr;
    for (UserEntry* e = user_tables().by_host.find(host); e && !found; e = e->older_same_host) {
        if (e->nodes[USER_TABLE] && e->host.view() == host && e->user.view() == user && e->nick.view() == old_nick)
            found = e;
    }
    // The server may show the client under another host than it did
    // before (a spoof): its nick and user name are still its own.
    for (UserEntry* e = user_tables().by_nick.find(nick_key_of(old_nick).view()); e && !found;
         e = e->older_same_nick)
        if (e->user.view() == user) found = e;
    if (!ascii_iequals(old_nick, new_nick)) drop_stale_nick(new_nick, found);
    if (found) set_nick(*found, new_nick);
}

UserEntry* find_user_by_mask(std::optional<std::string_view> mask, bool by_nick) {
    if (!mask) return nullptr;
    for (UserLink* head : table(DOMAIN_TABLE).buckets) {
        for (UserLink* node = head; node; node = node->next) {
            const UserEntry& e = *node->user;
            if (match(*mask, by_nick ? e.nick.view() : e.host.view()) == 0) return node->user;
        }
    }
    return nullptr;
}

UserEntry* find_user_by_nick(std::string_view nick) {
    if (nick.empty()) return nullptr;
    return user_tables().by_nick.find(nick_key_of(nick).view());
}

void mark_irc_oper(std::string_view nick, std::string_view user, std::string_view host) {
    for_each_with_host(host, [&](UserEntry& e) {
        if (e.user.view() == user && ascii_iequals(e.nick.view(), nick)) e.irc_oper = true;
    });
}

void clear_user_tables() {
    free_all();
    state().link.trace_in_progress = true;
    send_to_server("TRACE");
}
