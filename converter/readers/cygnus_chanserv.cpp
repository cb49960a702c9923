// chanserv.db: channels with their successor, access list, autokicks,
// topic and mode lock. Each "CI" line opens a channel; the lines after it
// add to it. Nicknames are resolved against what nickserv.db loaded.
#include <fmt/format.h>

#include <memory>
#include <unordered_set>

#include "converter/readers/cygnus.hpp"
#include "converter/readers/cygnus_lines.hpp"
#include "converter/readers/mode_letters.hpp"
#include "converter/store.hpp"

namespace {

using cygnus::line_warning;
using cygnus::LineReader;
using cygnus::next_field;

constexpr std::size_t CHANNEL_LIMIT = 511;
constexpr std::size_t PASS_LIMIT = 255;
constexpr const char* IMPORTED_REASON = "Unknown (imported from Cygnus)";

// Mode letter of each Cygnus mode bit, lowest bit first; '\0' for a bit
// with no letter. Bits 30 and 31 have no entry.
constexpr char MODE_LETTERS_BY_BIT[30] = {
    't', 'n', 's', 'm', 'l', 'i', 'p', 'k',  // 0-7
    0,   0,   'R', 0,                        // 8-11
    'c', 'O', 'Q', 'S', 'K', 'V', 'f', 'H',  // 12-19
    'G', 'C', 'u', 'z', 'N', 'L', 'A',       // 20-26
    0,   0,   0,                             // 27-29
};

// Cygnus channel flag bits and the channel flags they become.
constexpr std::uint32_t CY_CHAN_SUSPENDED = 0x10;
// Each row is tested on its own and the results are ORed: Cygnus flags 0x5 match the first two
// rows and give 0x0800 | 0x0040 = 0x0840. A bit without a row is dropped, apart from the suspended
// bit, which becomes a suspendinfo record instead of a flag.
constexpr struct {
    std::uint32_t cygnus;
    std::int32_t channel;
} channel_flag_map[] = {{0x1, 0x0800}, {0x4, 0x0040}, {0x8, 0x0010}, {0x20, 0x0200}};
constexpr std::int32_t CI_TOPICLOCK = 0x0008;

// What the line handlers pass to one another. A null channel means that no CI line has come yet or
// that the last one was rejected; the handlers that add to a channel then ignore their lines.
struct ChanservState {
    ChannelInfo* channel = nullptr;
    std::unordered_set<std::uint32_t>
        access_groups;  // groups already on the current channel's list
    // Counts every CI line, rejected ones included, because check_counts compares it with the
    // number on the DE line.
    int channels = 0;
};

bool has_mode(const ChannelInfo& ci, char mode) {
    return ci.mlock_on && ci.mlock_on->find(mode) != std::string::npos;
}

void remove_mode(ChannelInfo& ci, char mode) {
    if (!ci.mlock_on) return;
    std::string modes(*ci.mlock_on);
    auto pos = modes.find(mode);
    if (pos == std::string::npos) return;
    modes.erase(pos, 1);
    ci.mlock_on = modes;
}

// Looks a nickname up for a channel role; on failure warns with
// "<channel> <role> `<nick>' <problem><ending>" and returns 0.
std::uint32_t resolve_nick(const LineReader& r, std::string_view channel, std::string_view role,
                           std::string_view invalid_role, const char* nick,
                           std::string_view ending) {
    const NickInfo* ni = nick_find(nick);
    const char* problem = nullptr;
    // The forbidden test comes before the group test, so that a forbidden nickname without a group
    // is reported as forbidden and not as an invalid record.
    if (!ni) {
        problem = "is not a registered nickname";
    } else if (ni->status & NS_FORBIDDEN) {
        problem = "is a forbidden nickname";
    } else if (ni->nickgroup == 0) {
        problem = "has an invalid nickname record (BUG?)";
        role = invalid_role;
    } else {
        return ni->nickgroup;
    }
    line_warning(r, fmt::format("{} {} `{}' {}{}", channel, role, nick, problem, ending));
    return 0;
}

// A bad number becomes 0, which locks no modes, and the channel is kept. A good one keeps its low
// 32 bits, so the caller's cast back to unsigned restores the bit pattern: -1 comes out as
// 0xFFFFFFFF.
std::int32_t mode_field(const LineReader& r, const char* field, std::string_view which,
                        std::string_view channel) {
    if (auto v = cygnus::parse_signed(field)) return static_cast<std::int32_t>(*v);
    line_warning(
        r, fmt::format("{} mode value for `{}' is not a valid number; clearing", which, channel));
    return 0;
}

// Makes every check that can reject the channel before channel_add, so a rejected line leaves
// nothing in the store. After that point a bad field costs no more than its own value.
void channel_line(ChanservState& st, LineReader& r) {
    // Cleared before the first return, so that the lines after a rejected CI line are ignored
    // instead of being added to the previous channel.
    st.channel = nullptr;
    st.access_groups.clear();
    ++st.channels;

    char* name_field = next_field();
    if (!name_field) {
        line_warning(r, "Corrupt CI line, ignoring channel");
        return;
    }
    std::string name = name_field;
    bool truncated = false;
    if (name.size() > CHANNEL_LIMIT) {
        line_warning(
            r, fmt::format("Truncating channel name `{}' (exceeds CHANMAX-1 characters)", name));
        name.resize(CHANNEL_LIMIT);
        truncated = true;
    }
    // Tested with the shortened name: two long names that agree in their first 511 characters
    // clash here, and the second is skipped.
    if (channel_find(name)) {
        line_warning(r, fmt::format("Channel `{}' already exists{}, skipping", name,
                                    truncated ? " (due to truncation?)" : ""));
        return;
    }
    // founder, password, registered, last used, flags, mlock on, mlock off, topic lock
    char* f[8] = {};
    // All eight fields must be there before the channel is created. They point into the reader's
    // line buffer, so whatever is kept has to be copied before the next line is read.
    for (char*& field : f) {
        field = next_field();
        if (!field) {
            line_warning(r, "Corrupt CI line, ignoring channel");
            return;
        }
    }
    // "fuonder" is misspelt on purpose: scripts that scan conversion logs
    // match the message as it has always read.
    std::uint32_t founder = resolve_nick(r, name, "founder", "fuonder", f[0], ", ignoring channel");
    if (founder == 0) return;
    auto flags_value = cygnus::parse_signed(f[4]);
    if (!flags_value) {
        line_warning(
            r, fmt::format("Flags value for `{}' is not a valid number; ignoring channel", name));
        return;
    }
    const auto flags = static_cast<std::uint32_t>(*flags_value);

    ChannelInfo* ci = channel_add(channel_create(name));
    st.channel = ci;
    ci->founder = founder;

    std::string_view pass = f[1];
    if (pass.size() > PASS_LIMIT) {
        line_warning(r,
                     fmt::format("Password for `{}' truncated to {} characters", name, PASS_LIMIT));
    }
    password_copy(ci->founderpass, pass);
    ci->time_registered = cygnus::time_or_now(r, f[2]);
    ci->last_used = cygnus::time_or_now(r, f[3]);

    // A locked-on word of 0x81 has bits 0 and 7 set and so yields the letters t and k. Bits
    // without a letter are lost.
    auto on = static_cast<std::uint32_t>(mode_field(r, f[5], "Locked-on", name));
    auto off = static_cast<std::uint32_t>(mode_field(r, f[6], "Locked-off", name));
    ci->mlock_on = mode_letters_by_bit(on, MODE_LETTERS_BY_BIT);
    ci->mlock_off = mode_letters_by_bit(off, MODE_LETTERS_BY_BIT);

    // Of a level from 1 to 5, just the fact that it is not 0 survives, as CI_TOPICLOCK: a 3 and a
    // 5 end up the same.
    long topic_lock = 0;
    if (auto v = cygnus::parse_signed(f[7])) {
        topic_lock = *v;
        if (topic_lock < 0 || topic_lock > 5) {
            line_warning(r,
                         fmt::format("Topic lock value for `{}' is out of range; clearing", name));
            topic_lock = 0;
        }
    } else {
        line_warning(
            r, fmt::format("Topic lock value for `{}' is not a valid number; clearing", name));
    }

    ci->memos.memomax = MEMOMAX_DEFAULT;
    // A plain assignment, so it has to stand before the loop that ORs in the mapped flags.
    ci->flags = topic_lock != 0 ? CI_TOPICLOCK : 0;
    for (const auto& m : channel_flag_map) {
        if (flags & m.cygnus) ci->flags |= m.channel;
    }
    if (flags & CY_CHAN_SUSPENDED)
        ci->suspendinfo = suspendinfo_create("<unknown>", IMPORTED_REASON, 0);
}

void successor_line(ChanservState& st, LineReader& r) {
    ChannelInfo* ci = st.channel;
    if (!ci) return;
    char* nick = next_field();
    if (!nick) return;
    std::string_view name = ci->name.view();
    std::uint32_t id = resolve_nick(r, name, "successor", "successor", nick, ", ignoring");
    if (id == 0) return;
    if (id == ci->founder) {
        line_warning(
            r, fmt::format(
                   "{} successor `{}' is the channel founder (or is in the same nickname group), "
                   "ignoring",
                   name, nick));
        return;
    }
    ci->successor = id;
}

// Uses the level as an index, so the caller must have checked that it is 0 to 5. Level 1 becomes
// ACCLEV_VOP; 4 and 5 both become ACCLEV_SOP.
std::int16_t access_level(long cygnus_level) {
    constexpr std::int16_t levels[] = {0,          ACCLEV_VOP, ACCLEV_HOP,
                                       ACCLEV_AOP, ACCLEV_SOP, ACCLEV_SOP};
    return levels[cygnus_level];
}

void access_line(ChanservState& st, LineReader& r) {
    ChannelInfo* ci = st.channel;
    if (!ci) return;
    char* nick = next_field();
    char* level_field = nick ? next_field() : nullptr;
    if (!level_field) {
        line_warning(r, "Corrupt CA line, ignoring");
        return;
    }
    std::string_view name = ci->name.view();
    std::uint32_t id =
        resolve_nick(r, name, "access entry", "access entry", nick, ", ignoring entry");
    if (id == 0) return;
    if (id == ci->founder) {
        line_warning(
            r,
            fmt::format("{} access entry `{}' is the channel founder (or is in the same nickname "
                        "group), ignoring entry",
                        name, nick));
        return;
    }
    // The list holds a group at most once: if two nicknames share group 7, the first accepted
    // entry wins and the other is dropped, whatever its level.
    if (st.access_groups.count(id)) {
        line_warning(
            r, fmt::format("{} access entry `{}': nickname group is already on the access list, "
                           "ignoring entry",
                           name, nick));
        return;
    }
    auto level = cygnus::parse_signed(level_field);
    if (!level) {
        line_warning(r, fmt::format("{} access entry `{}': Invalid access level, ignoring entry",
                                    name, nick));
        return;
    }
    if (*level < 0 || *level > 5) {
        line_warning(
            r, fmt::format("{} access entry `{}': Access level out of range, ignoring entry", name,
                           nick));
        return;
    }
    ci->access.push_back(ChanAccess{id, access_level(*level)});
    // Recorded only once the entry is in, so an entry refused for its level does not block a later
    // one of the same group.
    st.access_groups.insert(id);
}

void autokick_line(ChanservState& st, LineReader& r) {
    ChannelInfo* ci = st.channel;
    if (!ci) return;
    char* mask = next_field();
    char* setter = mask ? next_field() : nullptr;
    char* time_field = setter ? next_field() : nullptr;
    if (!time_field) {
        line_warning(r, "Corrupt AK line, ignoring");
        return;
    }
    // Must follow the three next_field calls, since it returns what is left after the last field;
    // the reason may thus contain blanks.
    char* reason = cygnus::rest_of_line();
    AutoKick ak;
    ak.mask = mask;
    if (reason && *reason) ak.reason = reason;
    ak.who = setter;
    ak.set = cygnus::time_or_now(r, time_field);
    ci->akick.push_back(std::move(ak));
}

// Takes setter, time and text together: if one is missing, nothing is changed and no warning is
// printed, so a topic is not stored without its setter and time.
void topic_line(ChanservState& st, LineReader& r) {
    ChannelInfo* ci = st.channel;
    if (!ci) return;
    char* setter = next_field();
    char* time_field = setter ? next_field() : nullptr;
    char* topic = time_field ? cygnus::rest_of_line() : nullptr;
    if (!topic) return;
    ci->last_topic_time = cygnus::time_or_now(r, time_field);
    ci->last_topic_setter = setter;
    ci->last_topic = topic;
}

void greeting_line(ChanservState& st, LineReader& r) {
    ChannelInfo* ci = st.channel;
    if (!ci) return;
    char* word = next_field();
    if (!word) {
        line_warning(r, "Corrupt GR line, ignoring");
        return;
    }
    ci->entry_message = word;
}

void url_line(ChanservState& st, LineReader& r) {
    ChannelInfo* ci = st.channel;
    if (!ci) return;
    char* url = next_field();
    if (!url) {
        line_warning(r, "Corrupt UR line, ignoring");
        return;
    }
    ci->url = url;
}

// Relies on mlock_on from the CI line. Without +l the limit is ignored; with +l a bad number takes
// the l away, because the lock has no limit to apply. A parsed 0 is stored here and loses its l in
// final_mode_check.
void limit_line(ChanservState& st, LineReader& r) {
    ChannelInfo* ci = st.channel;
    if (!ci) return;
    char* field = next_field();
    if (!field) {
        line_warning(r, "Corrupt LM line, ignoring");
        return;
    }
    if (!has_mode(*ci, 'l')) {
        line_warning(r, fmt::format("Locked limit given for channel {} without MLOCK +l, ignoring",
                                    ci->name.view()));
    } else if (auto v = cygnus::parse_signed(field)) {
        ci->mlock_limit = static_cast<std::int32_t>(*v);
    } else {
        line_warning(
            r, fmt::format("Locked limit for channel {} is invalid, ignoring", ci->name.view()));
        remove_mode(*ci, 'l');
    }
}

// The locked parameters that need their mode letter in mlock_on.
struct ModeParameter {
    std::string_view tag;
    char mode;
    const char* what;  // in "Locked <what> given for channel ..."
    StoredText ChannelInfo::*field;
    bool rest_of_line;
};

// key_line, link_line and flood_line pick their rows by index, so reordering this table means
// changing them too.
constexpr ModeParameter mode_parameters[] = {
    {"KY", 'k', "key", &ChannelInfo::mlock_key, false},
    {"LK", 'L', "link", &ChannelInfo::mlock_link, false},
    {"FL", 'f', "flood setting", &ChannelInfo::mlock_flood, true},
};

// Needs the mlock_on that the channel's CI line has set. A value for a mode that is not locked on
// is dropped with a warning; the reverse, a locked mode without its value, is left to
// final_mode_check.
void mode_parameter_line(const ModeParameter& p, ChanservState& st, LineReader& r) {
    ChannelInfo* ci = st.channel;
    if (!ci) return;
    char* value = p.rest_of_line ? cygnus::rest_of_line() : next_field();
    if (!value) {
        line_warning(r, fmt::format("Corrupt {} line, ignoring", p.tag));
        return;
    }
    if (has_mode(*ci, p.mode)) {
        ci->*p.field = value;
    } else {
        line_warning(r, fmt::format("Locked {} given for channel {} without MLOCK +{}, ignoring",
                                    p.what, ci->name.view(), p.mode));
    }
}

void key_line(ChanservState& st, LineReader& r) {
    mode_parameter_line(mode_parameters[0], st, r);
}
void link_line(ChanservState& st, LineReader& r) {
    mode_parameter_line(mode_parameters[1], st, r);
}
void flood_line(ChanservState& st, LineReader& r) {
    mode_parameter_line(mode_parameters[2], st, r);
}

void check_counts(ChanservState& st, LineReader& r) {
    const cygnus::CountCheck checks[] = {{"channel", st.channels}};
    cygnus::check_line(r, checks);
}

// Drops locked modes whose parameter never came, so the lock stays usable.
void final_mode_check(const std::string& path, std::FILE* diag) {
    // Has to wait for the end of the file, because a channel's parameter lines come after its CI
    // line. It goes over all channels in the store.
    for (ChannelInfo& ci : store().channels) {
        if (has_mode(ci, 'k') && !ci.mlock_key) {
            fmt::print(diag, "{}: Channel {} has MLOCK +k but no locked key, removing MLOCK +k\n",
                       path, ci.name.view());
            remove_mode(ci, 'k');
        }
        // Here 0 means that no limit was given, so an explicit LM value of 0 is treated like a
        // missing line.
        if (has_mode(ci, 'l') && ci.mlock_limit == 0) {
            fmt::print(diag, "{}: Channel {} has MLOCK +l but no locked limit, removing MLOCK +l\n",
                       path, ci.name.view());
            remove_mode(ci, 'l');
        }
        if (has_mode(ci, 'f') && !ci.mlock_flood) remove_mode(ci, 'f');
        if (has_mode(ci, 'L') && !ci.mlock_link) {
            fmt::print(diag, "{}: Channel {} has MLOCK +L but no locked link, removing MLOCK +L\n",
                       path, ci.name.view());
            remove_mode(ci, 'L');
        }
    }
}

// A new kind of line needs a handler and a row here; a handler that adds to a channel must return
// when st.channel is null.
constexpr cygnus::LineHandler<ChanservState> handlers[] = {
    {"CI", channel_line}, {"SU", successor_line}, {"CA", access_line}, {"AK", autokick_line},
    {"CT", topic_line},   {"GR", greeting_line},  {"UR", url_line},    {"LM", limit_line},
    {"KY", key_line},     {"LK", link_line},      {"FL", flood_line},  {"DE", check_counts},
};

}  // namespace

// Checks the version, hands each line to its handler and tests the locked modes once all lines are
// in. The nicknames must be in the store before this runs, or the founder lookups fail and the
// channels are rejected. The state is fresh for each call.
void cygnus_read_chanserv(std::FILE* file, const std::string& path, std::FILE* diag) {
    {
        LineReader r(file, path, diag);
        cygnus::read_version_line(r, "CV");
        ChanservState st;
        while (r.next()) {
            cygnus::dispatch_line(handlers, st, r);
        }
    }
    final_mode_check(path, diag);
}
