// The userlist file, the oper list and the exemption list.
#include "monitor/config/userlist.hpp"

#include "monitor/core/command_hash.hpp"
#include "monitor/core/log.hpp"
#include "monitor/irc/match.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/text_fields.hpp"

namespace {

bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

/// The exemption side match: mask against mask when the checked text
/// itself holds wildcards, else the host-mask match.
bool side_matches(std::string_view entry_mask, std::string_view text) {
    // Both match functions return 0 for a match, as strcmp does for equal strings.
    return (has_wildcard(text) ? match_both(entry_mask, text) : match(entry_mask, text)) == 0;
}

/// True when every character of `letters` is a flag letter: only then is
/// the field what the trace may show as flags.
bool all_flag_letters(std::string_view letters) {
    for (char c : letters) {
        bool known = c == 'O';
        for (const auto& l : privilege_letters) known = known || c == l.letter;
        for (const auto& l : preference_letters) known = known || c == l.letter;
        if (!known) return false;
    }
    return true;
}

/// True when `name` can be a registration name as the entry keeps it; a
/// hash moved there by a stray colon is longer or holds "$".
bool name_like(std::string_view name) {
    return name.size() <= REG_NAME_LEN && name.find('$') == std::string_view::npos;
}

}  // namespace

void clear_user_lists() {
    // Pointers obtained from matching_oper_entry or find_oper_entry are invalid after this.
    state().users.opers.clear();
    state().users.exemptions.clear();
}

void privilege_letters_only(oper_entry& entry, std::string_view letters) {
    for (char c : letters)
        for (const auto& p : privilege_letters)
            if (c == p.letter) entry.flags |= p.bit;
}

oper_entry* matching_oper_entry(std::string_view user, std::string_view host) {
    // User and host must both match, and the earliest entry in the list wins.
    for (auto& e : state().users.opers)
        if (wild_match(e.user, user) == 0 && match(e.host, host) == 0) return &e;
    return nullptr;
}

int is_oper(std::string_view user, std::string_view host) {
    return matching_oper_entry(user, host) ? 1 : 0;
}

oper_entry* find_oper_entry(std::string_view name) {
    // Names need not be unique, as one oper may have entries for several hosts; this returns the
    // first of them.
    for (auto& e : state().users.opers)
        if (ascii_iequals(e.name, name)) return &e;
    return nullptr;
}

int is_exempt(std::string_view user, std::string_view host, int action_index) {
    // Keeps the shift below within the 32 bits of the mask; a larger count would be undefined
    // behaviour.
    if (action_index < 0 || action_index > 31) return 0;
    const std::uint32_t bit = 1u << action_index;
    // An entry that matches the client but lacks the action's bit doesn't end the search, as a
    // later one may have it. Index 3 tests bit 8.
    for (const auto& e : state().users.exemptions)
        if (side_matches(e.user, user) && side_matches(e.host, host) && (e.actions & bit)) return 1;
    return 0;
}

bool add_oper_entry(std::string_view user, std::string_view host, std::string_view name,
                    std::string_view password, std::string_view flag_letters) {
    if (host == "*") return false;
    if (is_oper(user, host)) return false;
    oper_entry entry{bounded(user, USER_MASK_LEN), bounded(host, HOST_MASK_LEN), bounded(name, REG_NAME_LEN), bounded(password, PASSWORD_HASH_MAX), 0};
    if (!flag_letters.empty()) {
        const auto loader = state().load_prefs ? state().load_prefs : privilege_letters_only;
        loader(entry, flag_letters);
    }
    state().users.opers.push_back(std::move(entry));
    return true;
}

bool add_exempt_entry(std::string_view user, std::string_view host, std::uint32_t actions) {
    if (host == "*") return false;
    state().users.exemptions.push_front(exempt_entry{bounded(user, USER_MASK_LEN), bounded(host, HOST_MASK_LEN), actions});
    return true;
}

void load_a_user(std::string_view fields, std::string_view where) {
    // A mask holding ":" (IPv6) is written in brackets: "[*@2001:db8::/32]".
    const auto f = split_bracketed_fields(fields, 0);
    // The trace shows what each field means and never the password; a line
    // of another shape could hold the hash anywhere, so none of it is shown.
    if (f.size() == 4)
        debug_trace("load_a_user() line =[{}:{}:***:{}]\n", bracketed_field(f[0]), name_like(f[1]) ? f[1] : "***",
                    all_flag_letters(f[3]) ? f[3] : "***");
    else
        debug_trace("load_a_user() line =[{} fields, not shown]\n", f.size());
    if (f.size() < 4) return;
    if (f.size() > 4) {
        // Stray colons would move the hash into the name or the flags.
        const std::string warning = fmt::format(
            "{}: O: line of {} fields ignored (a mask with \":\" is written in brackets)", where, f.size());
        fmt::print(stderr, "{}\n", warning);
        log_text(LOG_WARNING, warning);
        return;
    }
    if (f[2].size() > PASSWORD_HASH_MAX) {
        const std::string warning = fmt::format("{}: password hash of {} longer than {} characters, O: line ignored",
                                                where, f[1], PASSWORD_HASH_MAX);
        fmt::print(stderr, "{}\n", warning);
        log_text(LOG_WARNING, warning);
        return;
    }
    std::string user, host;
    split_user_host(f[0], user, host);
    add_oper_entry(user, host, f[1], f[2], f[3]);
}

void load_exemption(std::string_view fields) {
    const std::size_t colon = fields.find(':');
    const std::string_view patterns = fields.substr(0, colon);
    std::string_view mask = colon == std::string_view::npos ? std::string_view{} : fields.substr(colon + 1);
    // "[*@2001:db8:5::/48]": the brackets of a mask holding ":".
    if (mask.size() > 2 && mask.front() == '[' && mask.back() == ']') mask = mask.substr(1, mask.size() - 2);
    std::uint32_t actions = 0;
    const auto& access = state().actions;
    std::size_t pos = 0;
    while (pos < patterns.size()) {
        std::size_t end = patterns.find_first_of(" ,", pos);
        if (end == std::string_view::npos) end = patterns.size();
        const std::string_view pattern = patterns.substr(pos, end - pos);
        pos = end + 1;
        if (pattern.empty() || !access.get) continue;
        for (int i = 0; i < ACTION_SLOTS; ++i) {
            action_setting a;
            if (access.get(i, a) && wild_match(pattern, a.name) == 0) actions |= 1u << i;
        }
    }
    if (actions == 0) actions = ALL_ACTIONS;
    std::string user, host;
    split_user_host(mask, user, host);
    add_exempt_entry(user, host, actions);
}

void load_userlist() {
    const std::string& path = state().config.userlist_path;
    unique_file f(std::fopen(path.c_str(), "r"));
    if (!f) {
        fmt::print(stderr, "Cannot read {}\n", path);
        return;
    }
    int number = 0;
    while (auto line = read_settings_line(f.get())) {
        // Counted before lines are filtered out, so a warning's number includes the skipped ones.
        ++number;
        if (line->size() < 2 || (*line)[1] != ':') continue;
        const std::string_view rest = std::string_view(*line).substr(2);
        // Unlike the configuration file, the letters here are case-sensitive; lines with other
        // letters are ignored.
        if ((*line)[0] == 'O') load_a_user(rest, fmt::format("{}:{}", path, number));
        else if ((*line)[0] == 'E') load_exemption(rest);
    }
}

void reload_userlist() {
    auto& s = state();
    clear_user_lists();
    load_userlist();
    send_to_server("STATS Y");
    send_to_server("STATS O");
    // The I-line flags mean exemptions on hybrid 6 and 7 only; hybrid 8
    // marks spoofs and password blocks with the same characters.
    if (s.server.hybrid && (s.server.version == 6 || s.server.version == 7)) send_to_server("STATS I");
    if (s.userlist_reloaded) s.userlist_reloaded();
}
