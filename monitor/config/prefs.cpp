// Flag letters and preference files.
#include "monitor/config/prefs.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>

#include "monitor/core/command_hash.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"

namespace {

/// Every bit that a flag letter names; nothing else is taken from a file.
constexpr user_flags letter_bits() {
    user_flags bits = 0;
    for (const auto& l : privilege_letters) bits |= l.bit;
    for (const auto& l : preference_letters) bits |= l.bit;
    return bits;
}

/// The stored value of a preference file's first line; none when it is not
/// a plain decimal number of 32 bits.
std::optional<user_flags> parse_pref_value(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    user_flags value = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (error != std::errc{} || end == line.data()) return std::nullopt;
    return value;
}

/// The first line of `f` without its line end, at most PREF_LINE_MAX characters.
std::string first_line(std::FILE* f) {
    char buf[PREF_LINE_MAX + 1] = "";
    if (!std::fgets(buf, sizeof buf, f)) return {};
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

}  // namespace

std::string flags_to_string(user_flags flags) {
    std::string text = "O";
    for (const auto& l : privilege_letters)
        if (flags & l.bit) text += l.letter;
    for (const auto& l : preference_letters)
        if (flags & l.bit) text += l.letter;
    return text;
}

user_flags apply_letters(user_flags flags, std::string_view letters, bool by_admin) {
    bool adding = true;
    for (char c : letters) {
        if (c == '+') {
            adding = true;
            continue;
        }
        if (c == '-') {
            adding = false;
            continue;
        }
        user_flags bit = 0;
        for (const auto& l : preference_letters)
            if (c == l.letter) bit = l.bit;
        if (by_admin)
            for (const auto& l : privilege_letters)
                if (c == l.letter) bit = l.bit;
        if (adding) flags |= bit;
        else flags &= ~bit;
    }
    return flags;
}

void apply_flag_string(connection& conn, bool by_admin, std::string_view letters) {
    conn.flags = apply_letters(conn.flags, letters, by_admin);
    save_prefs(conn.registration_name, letters, by_admin);
}

std::optional<std::string> pref_path(std::string_view name) {
    // The name comes from the userlist or from the server's O-lines; it
    // must stay a file name inside etc/.
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    return "etc/" + std::string(name) + ".pref";
}

void save_prefs(std::string_view name, std::string_view letters, bool by_admin) {
    auto& opers = state().users.opers;
    for (oper_entry& e : opers)
        if (!e.password.empty() && ascii_iequals(e.name, name)) e.flags = apply_letters(e.flags, letters, by_admin);
    const oper_entry* entry = find_oper_entry(name);
    if (!entry) return;
    const auto path = pref_path(entry->name);
    if (!path) return;
    unique_file f(std::fopen(path->c_str(), "w"));
    if (!f) {
        send_to_opers(nullptr, ALL_OPERS, "Couldn't open {} for writing", *path);
        return;
    }
    fmt::print(f.get(), "{}\n", entry->flags | PREF_MARKER);
}

void load_prefs(oper_entry& entry, std::string_view letters) {
    for (char c : letters)
        for (const auto& l : privilege_letters)
            if (c == l.letter) entry.flags |= l.bit;
    const auto path = pref_path(entry.name);
    unique_file f(path ? std::fopen(path->c_str(), "r") : nullptr);
    if (!f) {
        // No preferences stored yet: the report categories of the O: line
        // stand for them.
        for (char c : letters)
            for (const auto& l : preference_letters)
                if (c == l.letter) entry.flags |= l.bit;
        return;
    }
    const std::string line = first_line(f.get());
    f.reset();
    if (line.empty()) return;
    const auto value = parse_pref_value(line);
    if (!value || !(*value & PREF_MARKER)) {
        send_to_opers(nullptr, ALL_OPERS, "Preference file {} is invalid, removing", *path);
        std::error_code ec;
        std::filesystem::remove(*path, ec);
        return;
    }
    // Only letter bits: a file must not make anyone registered or an oper.
    entry.flags |= *value & letter_bits();
}
