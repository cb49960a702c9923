// Checking the settings files without starting the monitor.
#include "monitor/config/config_check.hpp"

#include <crypt.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "monitor/config/userlist.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/text_fields.hpp"
#include "monitor/core/tls_session.hpp"
#include "monitor/irc/resolver.hpp"

namespace {

/// Notes what keeps the mask of an O: or E: line (user@host) from matching
/// what it says: the same cuts and refusals as the list readers apply.
void check_mask(std::string_view mask, int line, std::vector<settings_problem>& out) {
    auto add = [&](std::string text) { out.push_back(settings_problem{line, std::move(text)}); };
    const std::size_t at = mask.find('@');
    const std::string_view user = at == std::string_view::npos ? std::string_view("*") : mask.substr(0, at);
    const std::string_view host = at == std::string_view::npos ? mask : mask.substr(at + 1);
    std::string kept_user, kept_host;
    split_user_host(mask, kept_user, kept_host);
    if (user.empty()) add(fmt::format("mask {} has an empty user part: it cannot match", mask));
    else if (kept_user != user)
        add(fmt::format("user part of {} is longer than {} characters: it is cut to {}", mask, kept_user.size(),
                        kept_user));
    if (host.empty()) add(fmt::format("mask {} has an empty host part: it cannot match", mask));
    else if (host == "*") add(fmt::format("mask {} matches every host: it is refused", mask));
    else if (host.find(' ') != std::string_view::npos)
        add(fmt::format("host part of {} holds a space: it is cut to {}", mask, kept_host));
    else if (kept_host != host)
        add(fmt::format("host part of {} is longer than {} characters: it is cut", mask, kept_host.size()));
}

/// True when some password can match `hash`: libcrypt knows its method,
/// and hashing with it as the setting gives a hash of the same shape (the
/// same length, the same text up to the hash proper). A placeholder or a
/// cut hash has none.
bool usable_hash(std::string_view hash) {
    auto data = std::make_unique<crypt_data>();
    const std::string setting(hash);
    const char* made = crypt_rn("", setting.c_str(), data.get(), sizeof *data);
    if (!made || made[0] == '*') return false;
    const std::string_view result(made);
    const std::size_t last = hash.rfind('$');
    const std::size_t prefix = last == std::string_view::npos ? 2 : last + 1;
    return result.size() == hash.size() && result.substr(0, prefix) == hash.substr(0, prefix);
}

void check_oper_line(std::string_view fields, int line, std::vector<settings_problem>& out) {
    // Read as the userlist reader reads it: a mask holding ":" in brackets.
    const auto f = split_bracketed_fields(fields, 0);
    if (f.size() < 4) {
        out.push_back({line, "O: needs user@host:name:password:flags, all non-empty (line ignored)"});
        return;
    }
    if (f.size() > 4) {
        out.push_back({line, fmt::format("O: line of {} fields (a mask with \":\" is written in brackets; line "
                                         "ignored)",
                                         f.size())});
        return;
    }
    if (f[2].size() > PASSWORD_HASH_MAX)
        out.push_back({line, fmt::format("password hash of {} longer than {} characters (line ignored)", f[1],
                                         PASSWORD_HASH_MAX)});
    else if (!usable_hash(f[2]))
        out.push_back({line, fmt::format("password of {} is no crypt(3) hash that libcrypt knows: it cannot match",
                                         f[1])});
    check_mask(f[0], line, out);
}

void check_exemption_line(std::string_view fields, int line, std::vector<settings_problem>& out) {
    const std::size_t colon = fields.find(':');
    if (colon == std::string_view::npos || colon + 1 == fields.size()) {
        out.push_back({line, "E: needs actions:user@host (line ignored)"});
        return;
    }
    std::string_view mask = fields.substr(colon + 1);
    if (mask.size() > 2 && mask.front() == '[' && mask.back() == ']') mask = mask.substr(1, mask.size() - 2);
    check_mask(mask, line, out);
}

/// Prints the problems of one file; returns how many there were.
std::size_t print_problems(const std::string& file, const std::vector<settings_problem>& problems) {
    for (const auto& p : problems) fmt::print(stderr, "{}:{}: {}\n", file, p.line, p.text);
    return problems.size();
}

}  // namespace

std::vector<settings_problem> scan_userlist_file(const std::string& path) {
    std::vector<settings_problem> out;
    unique_file f(std::fopen(path.c_str(), "r"));
    if (!f) {
        out.push_back({0, fmt::format("cannot read the userlist: {}", std::strerror(errno))});
        return out;
    }
    int number = 0;
    while (auto line = read_settings_line(f.get())) {
        ++number;
        if (line->empty() || (*line)[0] == '#') continue;
        if (line->size() < 2 || (*line)[1] != ':') {
            out.push_back({number, "not a userlist line: O: or E: expected (ignored)"});
            continue;
        }
        const std::string_view rest = std::string_view(*line).substr(2);
        if ((*line)[0] == 'O') check_oper_line(rest, number, out);
        else if ((*line)[0] == 'E') check_exemption_line(rest, number, out);
        else out.push_back({number, fmt::format("unknown line \"{}:\" (ignored)", (*line)[0])});
    }
    return out;
}

int check_configuration(const std::string& path) {
    monitor_config config;
    config_scan scan = scan_config_file(path, config);
    if (!scan.opened) {
        fmt::print(stderr, "{}:0: cannot read the configuration: {}\n", path, std::strerror(errno));
        return 1;
    }
    if (!config.server_host.empty() && !resolve_host(config.server_host))
        scan.problems.push_back({scan.server_line, fmt::format("the server host {} does not resolve", config.server_host)});
    const bool files_read = std::none_of(scan.problems.begin(), scan.problems.end(),
                                         [](const settings_problem& p) { return p.stops_start; });
    if (files_read && config.tls.on && !config.tls.certificate.empty()) {
        const std::string error = tls_check_client_files(config.tls);
        if (!error.empty()) scan.problems.push_back({scan.tls_line, error});
    }
    // In line order; what concerns the whole file last.
    std::stable_sort(scan.problems.begin(), scan.problems.end(), [](const auto& a, const auto& b) {
        return (a.line == 0 ? INT_MAX : a.line) < (b.line == 0 ? INT_MAX : b.line);
    });
    std::size_t count = print_problems(path, scan.problems);
    count += print_problems(config.userlist_path, scan_userlist_file(config.userlist_path));
    if (count > 0) return 1;
    fmt::print("{} and {}: no problems found\n", path, config.userlist_path);
    return 0;
}
