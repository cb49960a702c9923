// Searches over one whole client table, one line per matching client.
#include "monitor/clients/client_search.hpp"

#include <cctype>
#include <optional>

#include "monitor/core/output.hpp"

namespace {

/// How one search walks and prints.
struct search_style {
    table_id table;
    std::string_view refusal;  // sent for the whole-table masks; empty: none refused
    std::size_t header_cut;    // most characters of the pattern in the header
    bool always_ip;            // else only addresses that begin with a digit are shown
    bool with_gecos;
};

constexpr std::size_t WHOLE = std::string_view::npos;

/// The listing line of one client.
std::string client_line(const UserEntry& e, const search_style& style) {
    const bool show_ip = style.always_ip || std::isdigit(static_cast<unsigned char>(e.ip.text[0]));
    std::string line = show_ip ? fmt::format("  {} ({}@{}) [{}] {{{}}}", e.nick.view(), e.user.view(),
                                             e.host.view(), e.ip.view(), e.class_name.view())
                               : fmt::format("  {} ({}@{}) {{{}}}", e.nick.view(), e.user.view(),
                                             e.host.view(), e.class_name.view());
    if (style.with_gecos) line += fmt::format(" [{}]", e.gecos.view());
    return line;
}

/// Lists the clients of `style.table` whose subject matches, with the
/// header before the first and the count at the end. `subject` gives the
/// text to compare, or none for a client that cannot match.
template <class Subject>
void run_search(connection& conn, const client_pattern& pattern, const search_style& style, Subject subject) {
    const std::string& mask = pattern.text();
    if (!style.refusal.empty() && lists_everybody(mask)) {
        send_line(conn, style.refusal);
        return;
    }
    int matches = 0;
    std::string scratch;
    for_each_chain(style.table, [&](const std::vector<UserEntry*>& chain) {
        for (const UserEntry* e : chain) {
            const std::optional<std::string_view> text = subject(*e, scratch);
            if (!text || !pattern.matches(*text)) continue;
            if (matches++ == 0)
                send_to(conn, "The following clients match {}:", std::string_view(mask).substr(0, style.header_cut));
            send_line(conn, client_line(*e, style));
        }
    });
    if (matches > 0)
        send_to(conn, "{} matches for {} found", matches, mask);
    else
        send_to(conn, "No matches for {} found", mask);
}

}  // namespace

std::string_view userhost_subject(const UserEntry& e, userhost_part part, std::string& scratch) {
    switch (part) {
    case userhost_part::user: return e.user.view();
    case userhost_part::host: return e.host.view();
    case userhost_part::userhost: break;
    }
    scratch.assign(e.user.view());
    scratch += '@';
    scratch.append(e.host.view());
    return scratch;
}

bool lists_everybody(std::string_view mask) { return mask == "*" || mask == "*@*"; }

void search_userhost(connection& conn, const client_pattern& pattern, userhost_part part) {
    static constexpr search_style style{
        DOMAIN_TABLE, "Listing all users is not recommended.  To do it anyway, use '.list ?*@*'.", WHOLE, false,
        false};
    run_search(conn, pattern, style, [part](const UserEntry& e, std::string& scratch) {
        return std::optional(userhost_subject(e, part, scratch));
    });
}

void search_userip(connection& conn, const client_pattern& pattern) {
    static constexpr search_style style{
        IP_TABLE, "Listing all users is not recommended.  To do it anyway, use '.vlist ?*@*'.", WHOLE, true, false};
    run_search(conn, pattern, style, [](const UserEntry& e, std::string& scratch) {
        scratch.assign(e.user.view());
        scratch += '@';
        scratch.append(e.ip.view());
        return std::optional<std::string_view>(scratch);
    });
}

void search_nick(connection& conn, const client_pattern& pattern) {
    static constexpr search_style style{DOMAIN_TABLE, "", 150, true, false};
    run_search(conn, pattern, style,
               [](const UserEntry& e, std::string&) { return std::optional(e.nick.view()); });
}

void search_gecos(connection& conn, const client_pattern& pattern) {
    static constexpr search_style style{
        DOMAIN_TABLE, "Listing all users is not recommended.  To do it anyway, use '.gecos ?*'.", WHOLE, false, true};
    run_search(conn, pattern, style, [](const UserEntry& e, std::string&) {
        return e.gecos.empty() ? std::nullopt : std::optional(e.gecos.view());
    });
}
