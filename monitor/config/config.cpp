// Reading and rewriting the configuration file.
#include "monitor/config/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "monitor/core/command_hash.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/process_end.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/text_fields.hpp"
#include "monitor/core/tls_session.hpp"
#include "monitor/irc/address.hpp"
#include "monitor/core/field_widths.hpp"

namespace {

// Pairs a word of an A: line with its METHOD_ bit. One table serves both directions, method_bit
// for reading and method_words for writing, so a word added here is both understood and saved.
struct method_name {
    const char* word;
    std::int32_t bit;
};
// Also the order in which a method set is written.
constexpr method_name method_names[] = {{"ircwarn", METHOD_IRCWARN},
                                        {"dccwarn", METHOD_DCCWARN},
                                        {"dline", METHOD_DLINE},
                                        {"kline", METHOD_KLINE},
                                        {"tkline", METHOD_TKLINE}};


/// Field `i`, empty when the line has fewer.
std::string_view field(const std::vector<std::string_view>& f, std::size_t i) {
    return i < f.size() ? f[i] : std::string_view{};
}

/// Applies one A: line to the action table; false when it names no action.
bool apply_action_line(const std::vector<std::string_view>& f) {
    const auto& access = state().actions;
    // Without the table's callbacks there is nothing to apply the line to. That counts as success,
    // so that the caller does not report the action name as unknown.
    if (!access.find || !access.get || !access.set || f.size() < 2) return true;
    const int index = access.find(f[1]);
    action_setting setting;
    if (index < 0 || !access.get(index, setting)) return false;
    // The fields of a line replace what the action had: a method field starts from zero instead of
    // adding to the old bits. A line with only a name writes the current setting back unchanged.
    if (f.size() >= 3) {
        setting.method = 0;
        setting.ktime = 0;
        std::string words(f[2]);
        std::size_t pos = 0;
        while (pos < words.size()) {
            std::size_t end = words.find(' ', pos);
            if (end == std::string::npos) end = words.size();
            const std::string word = words.substr(pos, end - pos);
            pos = end + 1;
            // Runs of spaces give empty words. save_config writes such a run itself, since
            // method_words ends in a space and another follows it.
            if (word.empty()) continue;
            // strtol gives 0 for a plain word, which sends it to method_bit. In "kline 60" the
            // first word sets METHOD_KLINE and the second becomes `ktime`; a later "90" finds
            // `ktime` taken, and method_bit returns 0 for it, so it changes nothing.
            const long value = std::strtol(word.c_str(), nullptr, 10);
            if (setting.ktime == 0 && value != 0)
                setting.ktime = static_cast<std::int32_t>(value);
            else
                setting.method |= method_bit(word);
        }
    }
    // Without a fourth field the reason that access.get delivered stays in force.
    if (f.size() >= 4) setting.reason = bounded(f[3], ACTION_REASON_LEN);
    access.set(index, setting);
    return true;
}

/// Collects the problems of the line being read.
struct line_notes {
    config_scan& scan;
    int line;
    void add(std::string text, bool stops_start = false) {
        scan.problems.push_back(settings_problem{line, std::move(text), stops_start});
    }
};

/// The text of a line after its first `fields` ":"-separated fields, as
/// written (a path may hold ":").
std::string_view rest_after(std::string_view line, int fields) {
    // Steps past one ":" per field. For "T:key:/a:b" and two fields, `pos` goes 0, 2, 6 and the
    // result is "/a:b". When a ":" is missing, as in "T:key", the result is empty.
    std::size_t pos = 0;
    for (int i = 0; i < fields && pos != std::string_view::npos; ++i) {
        pos = line.find(':', pos);
        if (pos != std::string_view::npos) ++pos;
    }
    return pos == std::string_view::npos ? std::string_view{} : line.substr(pos);
}

/// A T: file: kept when it can be read, else a problem that stops the
/// start (a client certificate the operator asked for must not be dropped).
void tls_file_setting(std::string_view path, std::string_view what, std::string& setting, line_notes& notes) {
    setting = std::string(path);
    if (setting.empty()) {
        notes.add(fmt::format("T:{} needs a file name", what), true);
        return;
    }
    // Opened only to learn whether it can be read; the handle closes on return. The path stays in
    // `setting` even on failure, but the problem noted here makes parse_config_file return false.
    unique_file f(std::fopen(setting.c_str(), "r"));
    if (!f) notes.add(fmt::format("cannot read the T:{} file {}: {}", what, setting, std::strerror(errno)), true);
}

/// Applies one T: line.
void apply_tls_line(std::string_view line, const std::vector<std::string_view>& f, tls_settings& tls,
                    line_notes& notes) {
    // Remembered for the checks that scan_config_file makes after the last line, so they can point
    // at a T: line. With several, the last one is named.
    notes.scan.tls_line = notes.line;
    const std::string_view what = f[1];
    if (ascii_iequals(what, "on")) {
        tls.on = true;
    } else if (ascii_iequals(what, "fingerprint")) {
        // Taken from the raw line because a fingerprint may be written with ":" between its bytes,
        // which splitting would break up.
        tls.fingerprint = normalised_fingerprint(rest_after(line, 2));
        if (tls.fingerprint.empty())
            notes.add("T:fingerprint needs the SHA-256 of the server's certificate: 64 hex digits", true);
    } else if (ascii_iequals(what, "certificate")) {
        tls_file_setting(rest_after(line, 2), "certificate", tls.certificate, notes);
    } else if (ascii_iequals(what, "key")) {
        tls_file_setting(rest_after(line, 2), "key", tls.key, notes);
    } else {
        notes.add(fmt::format("unknown T: setting \"{}\" (on, fingerprint, certificate or key)", what), true);
    }
}

/// True when a port field is a number from 1 to 65535.
bool valid_port(std::string_view text) {
    int value = 0;
    // from_chars takes neither leading blanks nor a "+", and reports overflow as an error. The
    // test on `end` refuses trailing text, so "6667" passes while "6667x", "0" and "65536" do not.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc{} && end == text.data() + text.size() && value >= 1 &&
           value <= 65535;
}

/// `text` kept to `n` characters; a longer password is noted, since a cut
/// password never matches.
std::string bounded_password(std::string_view text, std::size_t n, std::string_view what, line_notes& notes) {
    // The note gives the field and the limit but not the password, since problems are printed. It
    // does not stop the start.
    if (text.size() > n) notes.add(fmt::format("{} longer than {} characters: it is cut and cannot match", what, n));
    return bounded(text, n);
}

/// The P: prefix: a number, kept within the range the server bans by;
/// anything else leaves `current`.
int ipv6_prefix_setting(std::string_view text, int current) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text such as "64x" keeps the old value, whereas a whole number outside the range is not
    // refused but clamped.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return current;
    return clamp_ipv6_prefix(value);
}

/// A whole positive number of at most six digits, none otherwise.
std::optional<int> positive_setting(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The limit counts characters, leading zeros included: "999999" passes, "1000000" and
    // "0000060" do not.
    if (text.empty() || text.size() > 6 || error != std::errc{} || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

/// The Q: pace, "lines:seconds"; anything else leaves the server unpaced.
output_pace pace_setting(std::string_view lines, std::string_view seconds) {
    const auto l = positive_setting(lines);
    const auto s = positive_setting(seconds);
    // Half a pace is no pace: "5:2" gives 5 lines in 2 seconds, but "5:0" or "5:" gives the
    // default, which the Q: case detects through paced().
    if (!l || !s) return output_pace{};
    return output_pace{*l, *s};
}

/// The D: range "low:high": ports above 1023 (as accepted in offers), low
/// not above high; anything else leaves the range as it was (false).
bool apply_port_range(std::string_view low_text, std::string_view high_text, monitor_config& c) {
    int low = 0;
    int high = 0;
    const auto [low_end, low_error] = std::from_chars(low_text.data(), low_text.data() + low_text.size(), low);
    const auto [high_end, high_error] = std::from_chars(high_text.data(), high_text.data() + high_text.size(), high);
    // Both numbers are checked before `c` is touched, so a bad line cannot change just one end.
    // Equal ports are allowed and give a range of one.
    if (low_error != std::errc{} || high_error != std::errc{} || low_end != low_text.data() + low_text.size() ||
        high_end != high_text.data() + high_text.size() || low < DCC_PORT_LOWEST || high > DCC_PORT_HIGHEST ||
        low > high)
        return false;
    c.dcc_first_port = low;
    c.dcc_last_port = high;
    return true;
}

/// Applies one line of the configuration file to `c`.
void apply_config_line(std::string_view line, monitor_config& c, line_notes& notes) {
    // `line` must not be empty; scan_config_file skips blank lines before calling. The cast
    // matters because toupper is undefined for negative char values. Lower-case letters work like
    // capitals.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    // The host of S: and V: may be an IPv6 address in brackets ("S:[::1]:6667").
    const auto f = letter == 'S' || letter == 'V' ? split_bracketed_fields(line, 1) : split_fields(line);
    if (f.size() < 2) return;  // a letter without fields changes nothing
    switch (letter) {
    case 'N':
        c.nick = bounded(field(f, 1), OWN_NICK_LEN);
        debug_trace("nick for noctua = [{}]\n", c.nick);
        break;
    case 'U':
        c.user_name = bounded(field(f, 1), CONFIG_SETTING_LEN);
        debug_trace("user name = [{}]\n", c.user_name);
        break;
    case 'I':
        c.ircname = bounded(field(f, 1), CONFIG_SETTING_LEN);
        debug_trace("IRCNAME = [{}]\n", c.ircname);
        break;
    case 'S':
        c.server_host = bounded(field(f, 1), CONFIG_SETTING_LEN);
        c.server_port = bounded(field(f, 2), CONFIG_SETTING_LEN);
        c.server_password = bounded_password(field(f, 3), CONFIG_SETTING_LEN, "S: password", notes);
        // Checked only when the field is present. "S:host" leaves the port empty, which
        // scan_config_file reports as a missing item that stops the start; a malformed port is
        // only noted.
        if (f.size() > 2 && !valid_port(c.server_port))
            notes.add(fmt::format("bad port \"{}\" in S: (a number from 1 to 65535)", c.server_port));
        notes.scan.server_line = notes.line;
        debug_trace("server = [{}]\n", c.server_host);  // never the password
        break;
    case 'O':
        c.oper_nick = bounded(field(f, 1), CONFIG_SETTING_LEN);
        c.oper_password = bounded_password(field(f, 2), CONFIG_SETTING_LEN, "O: password", notes);
        break;
    case 'C':
        c.channel = bounded(field(f, 1), CHANNEL_LEN);
        c.channel_key = bounded(field(f, 2), CONFIG_SETTING_LEN);
        debug_trace("Channel = [{}]\n", c.channel);
        break;
    case 'V':
        c.virtual_host = bounded(field(f, 1), CONFIG_SETTING_LEN);
        debug_trace("virtual host name = [{}]\n", c.virtual_host);
        break;
    case 'F':
        c.pid_file = bounded(field(f, 1), CONFIG_SETTING_LEN);
        debug_trace("noctua.pid file name = [{}]\n", c.pid_file);
        break;
    case 'L': c.userlist_path = bounded(field(f, 1), CONFIG_SETTING_LEN); break;
    case 'E': c.last_log_flag = bounded(field(f, 1), CONFIG_SETTING_LEN); break;
    case 'M': {
        // The message may itself hold ":", so the split fields are joined again: "M:see a:b"
        // arrives as "see a" and "b" and becomes "see a:b".
        std::string joined;
        for (std::size_t i = 1; i < f.size(); ++i) {
            if (i > 1) joined += ':';
            joined += f[i];
        }
        c.stats_p_message = bounded(joined, CONFIG_SETTING_LEN);
        break;
    }
    case 'R':
        c.services_server = bounded(field(f, 1), CONFIG_SETTING_LEN);
        c.services_address = bounded(field(f, 2), CONFIG_SETTING_LEN);
        // Reports are trusted by the server their sender is on; a nick there
        // would name no server, and anyone can take a nick.
        if (c.services_server.find('.') == std::string::npos)
            notes.add(fmt::format("R: names the services server first, and {} is no server name (for example "
                                  "R:services.example.net:OperServ@services.example.net)",
                                  c.services_server),
                      true);
        break;
    case 'P':
        // The present value goes in as the fallback, so an unusable P: line leaves an earlier one
        // in force.
        c.ipv6_prefix = ipv6_prefix_setting(field(f, 1), c.ipv6_prefix);
        debug_trace("IPv6 network prefix = [{}]\n", c.ipv6_prefix);
        break;
    case 'Q':
        // Unlike P: and D:, a bad Q: line does not keep what an earlier line set: the default pace
        // overwrites it.
        c.server_pace = pace_setting(field(f, 1), field(f, 2));
        if (!c.server_pace.paced())
            notes.add("bad Q: pace (two whole numbers above 0: lines and seconds; the server is not paced)");
        debug_trace("server pace = [{} lines in {} seconds]\n", c.server_pace.lines, c.server_pace.seconds);
        break;
    case 'A':
        // The setting goes into the table behind state().actions and not into `c`, so reading a
        // file takes effect there at once. f[1] exists because shorter lines returned above.
        if (!apply_action_line(f)) notes.add(fmt::format("A: names no action \"{}\" (line ignored)", f[1]));
        break;
    case 'D':
        // A refused range leaves `c` alone, so the trace below shows the range in force, not the
        // one on the line.
        if (!apply_port_range(field(f, 1), field(f, 2), c))
            notes.add(fmt::format("bad D: range (two ports from {} to {}, the first not above the second; "
                                  "line ignored)",
                                  DCC_PORT_LOWEST, DCC_PORT_HIGHEST));
        debug_trace("DCC chat ports = [{}-{}]\n", c.dcc_first_port, c.dcc_last_port);
        break;
    // Gets the raw line besides the fields, because file names and fingerprints are cut from it by
    // rest_after.
    case 'T': apply_tls_line(line, f, c.tls, notes); break;
    case 'W': break;  // accepted; has no effect
    default: notes.add(fmt::format("unknown line \"{}:\" (ignored)", line[0])); break;
    }
}

/// The error text of errno, as the opers are told it.
std::string system_error() { return std::strerror(errno); }

}  // namespace

// Returns 0 for an unknown word, so or-ing the result into a method set leaves that set unchanged.
std::int32_t method_bit(std::string_view keyword) {
    for (const auto& m : method_names)
        if (ascii_iequals(keyword, m.word)) return m.bit;
    return 0;
}

// Each word is followed by a space, the last one too; an empty set gives an empty string. The
// order is that of `method_names`, whatever order the file used.
std::string method_words(std::int32_t method) {
    std::string out;
    for (const auto& m : method_names)
        if (method & m.bit) out += std::string(m.word) + " ";
    return out;
}

config_scan scan_config_file(const std::string& path, monitor_config& config) {
    config_scan scan;
    // Everything starts from the defaults, so a setting whose line was removed does not survive
    // from an earlier reading. The userlist path is preset before the loop so that an L: line can
    // replace it.
    config = monitor_config{};
    config.userlist_path = DEFAULT_USERLIST;
    unique_file f(std::fopen(path.c_str(), "r"));
    if (!f) return scan;
    scan.opened = true;
    int number = 0;
    while (auto line = read_settings_line(f.get())) {
        // Counts blank and comment lines as well, so the number in a problem is the one an editor
        // shows.
        ++number;
        if (line->empty() || (*line)[0] == '#') continue;
        line_notes notes{scan, number};
        apply_config_line(*line, config, notes);
    }
    line_notes whole{scan, 0};
    const tls_settings& tls = config.tls;
    // Checked after the loop because T: lines may come in any order; a T:certificate above T:on is
    // fine.
    if (!tls.on && (!tls.fingerprint.empty() || !tls.certificate.empty() || !tls.key.empty()))
        line_notes{scan, scan.tls_line}.add("T: settings without T:on: the link would not use TLS", true);
    if (!tls.key.empty() && tls.certificate.empty())
        line_notes{scan, scan.tls_line}.add("T:key without T:certificate", true);
    // Holds a reference to the setting instead of a copy; the table lives only within this
    // function, as long as `config` does.
    struct required {
        const std::string& value;
        const char* what;
    };
    // The table's order is the order in which missing items are reported, and all of them are
    // reported, not just the first.
    const required checks[] = {{config.user_name, "a username (U:)"},
                               {config.oper_nick, "an opernick (O:)"},
                               {config.oper_password, "an operpass (O:)"},
                               {config.server_host, "a server (S:)"},
                               {config.server_port, "a port in the server line (S:)"},
                               {config.ircname, "an ircname (I:)"},
                               {config.nick, "a nick (N:)"}};
    for (const auto& check : checks)
        if (check.value.empty()) whole.add(fmt::format("I need {}", check.what), true);
    return scan;
}

// True means that nothing stops the start, not that the file had no problems: the milder notes,
// such as a bad port, are left out of `problems`. A caller that wants those uses scan_config_file.
// `config` is overwritten even when the result is false.
bool parse_config_file(const std::string& path, monitor_config& config, std::string& problems) {
    const config_scan scan = scan_config_file(path, config);
    if (!scan.opened) {
        problems = fmt::format("GACK! I don't know who I am or anything!!\nnoctua can't find {} file\n",
                               path);
        return false;
    }
    problems.clear();
    for (const auto& p : scan.problems) {
        if (!p.stops_start) continue;
        // The missing items keep the words the monitor always printed.
        if (p.line == 0) problems += fmt::format("{} in {}\n", p.text, path);
        else problems += fmt::format("{}:{}: {}\n", path, p.line, p.text);
    }
    return problems.empty();
}

void read_config(const std::string& path) {
    std::string problems;
    if (!parse_config_file(path, state().config, problems)) {
        fmt::print(stderr, "{}", problems);
        end_process(1);
    }
}

// Rewrites only the A: lines, from the action table. Other lines, comments included, are copied in
// their place, so changes made in memory to other settings are not saved here. The new text goes
// to a temporary file that replaces the real one only when complete.
void save_config() {
    // The file the configuration was read from: the next start with the
    // same -f must find the changes.
    const std::string path = state().config_path.value_or(DEFAULT_CONFIG_PATH);
    unique_file in(std::fopen(path.c_str(), "r"));
    if (!in) {
        send_to_opers(nullptr, ALL_OPERS, "Couldn't open {}: {}", path, system_error());
        return;
    }
    // Built from the full path, so it lies in the same directory and the rename stays within one
    // file system. O_EXCL below makes the open fail if that name already exists.
    const std::string temp = fmt::format("{}.{}", path, static_cast<int>(getpid()));
    // Created private: the file holds the server and oper passwords.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    unique_file out(fd >= 0 ? fdopen(fd, "w") : nullptr);
    if (!out) {
        // When fdopen fails nothing owns the descriptor, so it is closed by hand; on success `out`
        // owns it.
        if (fd >= 0) ::close(fd);
        send_to_opers(nullptr, ALL_OPERS, "Couldn't open {}: {}", temp, system_error());
        return;
    }
    const auto& access = state().actions;
    // One mark per action slot. It makes a second line for the same action drop out, and tells the
    // loop after the copy which actions have no line yet.
    std::array<bool, ACTION_SLOTS> written{};
    auto action_line = [](const action_setting& a) {
        return fmt::format("A:{}:{} {}:{}\n", a.name, method_words(a.method), a.ktime, a.reason);
    };
    while (auto line = read_settings_line(in.get())) {
        const bool is_action = !line->empty() && (line->front() == 'A' || line->front() == 'a');
        if (!is_action) {
            std::fputs((*line + "\n").c_str(), out.get());
            continue;
        }
        const auto f = split_fields(*line);
        action_setting setting;
        const int index = (access.find && f.size() >= 2) ? access.find(f[1]) : -1;
        if (index < 0 || index >= ACTION_SLOTS || written[static_cast<std::size_t>(index)] ||
            !access.get || !access.get(index, setting))
            continue;  // unknown or repeated actions are dropped
        written[static_cast<std::size_t>(index)] = true;
        std::fputs(action_line(setting).c_str(), out.get());
    }
    // Actions the file did not mention are appended at the end, so a setting changed at run time
    // is saved even without an A: line for it.
    for (int i = 0; i < ACTION_SLOTS && access.get; ++i) {
        action_setting setting;
        if (!written[static_cast<std::size_t>(i)] && access.get(i, setting))
            std::fputs(action_line(setting).c_str(), out.get());
    }
    // Output is buffered, so a full disk may show only at the flush; ferror catches failures of
    // earlier writes. Both need the open stream and so come before the reset.
    const bool write_failed = std::fflush(out.get()) != 0 || std::ferror(out.get());
    out.reset();
    in.reset();
    if (write_failed) {
        // A partial file must never replace the real one.
        send_to_opers(nullptr, ALL_OPERS, "Couldn't write {}: {}", temp, system_error());
        std::remove(temp.c_str());
        return;
    }
    // rename puts the new file in place of the old in one step, so a reader sees either the old
    // text or the new. If it fails, the old file stays.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        send_to_opers(nullptr, ALL_OPERS, "Error renaming new config file.  Changes may be lost.  {}",
                      system_error());
        return;
    }
    ::chmod(path.c_str(), 0600);
}
