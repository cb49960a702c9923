// nickserv.db: nicknames with their settings, links, memos and access
// masks. Each "NI" line opens a new group; the lines after it add to it.
#include <fmt/format.h>

#include <array>
#include <cstdlib>

#include "converter/clock.hpp"
#include "converter/readers/cygnus.hpp"
#include "converter/readers/cygnus_lines.hpp"
#include "converter/store.hpp"

namespace {

using cygnus::line_warning;
using cygnus::LineReader;
using cygnus::next_field;

constexpr std::size_t NICK_LIMIT = 255;
constexpr std::size_t PASS_LIMIT = 255;
constexpr const char* IMPORTED_REASON = "Unknown (imported from Cygnus)";

// Cygnus nickname flag bits.
constexpr std::uint32_t CY_NOMEMO = 0x400;
constexpr std::uint32_t CY_FROZEN = 0x2000;
constexpr std::uint32_t CY_NOEXPIRE = 0x4000;
constexpr std::uint32_t CY_SERVICES_OPER = 1u << 29;
constexpr std::uint32_t CY_WAITAUTH = 1u << 31;

// Cygnus flag bits that carry over to group flags one for one.
constexpr struct {
    std::uint32_t cygnus;
    std::int32_t group;
} group_flag_map[] = {{0x1, 0x1}, {0x2, 0x2}, {0x4, 0x80}, {0x80, 0x40}, {0x1000, 0x2000}};

// What one line handler leaves for the next. An NI line sets nick and group together, and both
// stay null while the current nickname is rejected, which is how the handlers of its later lines
// know to drop their data.
struct NickservState {
    const CygnusSettings& settings;
    NickInfo* nick = nullptr;
    NickGroupInfo* group = nullptr;
    bool email_from_te = false;
    // These count what the file contains, rejected entries included, because the DE line's totals
    // are compared with them.
    int nicks = 0;
    int links = 0;
    int memos = 0;
};

const char* truncation_note(bool truncated) {
    return truncated ? " (due to truncation?)" : "";
}

// Cuts an over-long nickname (with its warning); true when it was cut.
bool truncate_nick(const LineReader& r, std::string& nick) {
    // A name of exactly 255 characters is kept whole; one of 256 loses its last character.
    if (nick.size() <= NICK_LIMIT) return false;
    line_warning(r, fmt::format("Truncating nickname `{}' (exceeds NICKMAX-1 characters)", nick));
    nick.resize(NICK_LIMIT);
    return true;
}

void apply_memo_limit(const NickservState& st, const LineReader& r, NickGroupInfo& ng,
                      const std::string& nick, const char* field) {
    // With this setting the field is not parsed at all, so a malformed limit draws no warning
    // either.
    if (st.settings.reset_memo_limits) {
        ng.memos.memomax = MEMOMAX_DEFAULT;
        return;
    }
    auto v = cygnus::parse_signed(field);
    if (!v) {
        line_warning(
            r, fmt::format("Memo limit for `{}' is not a valid number; setting to default", nick));
        ng.memos.memomax = MEMOMAX_DEFAULT;
    } else if (*v < 0 || *v > 32767) {
        line_warning(r,
                     fmt::format("Memo limit for `{}' is out of range; setting to default", nick));
        ng.memos.memomax = MEMOMAX_DEFAULT;
    } else {
        // The range test above leaves 0 to 32767, so the narrowing cannot change the value.
        ng.memos.memomax = static_cast<std::int16_t>(*v);
    }
}

void apply_timezone(const NickservState& st, const LineReader& r, NickGroupInfo& ng,
                    const std::string& nick, const char* field) {
    auto v = cygnus::parse_signed(field);
    if (!v) {
        line_warning(
            r,
            fmt::format("Timezone index for `{}' is not a valid number; setting to default", nick));
        ng.timezone = TIMEZONE_DEFAULT;
        return;
    }
    bool in_range = true;
    // The lookup already returns the default for a bad index; in_range serves just to decide on
    // the warning. Index 0 means no zone and passes silently.
    ng.timezone = timezone_lookup(st.settings.timezones, *v, in_range);
    if (!in_range)
        line_warning(
            r, fmt::format("Timezone index for `{}' is out of range; setting to default", nick));
}

void nick_line(NickservState& st, LineReader& r) {
    // Cleared before any check can return early. Otherwise the links, memos and masks that follow
    // a rejected nickname would be added to the group of the one before it.
    st.nick = nullptr;
    st.group = nullptr;
    st.email_from_te = false;
    ++st.nicks;

    char* nick_field = next_field();
    if (!nick_field) {
        line_warning(r, "Corrupt NI line, ignoring nickname");
        return;
    }
    std::string nick = nick_field;
    bool truncated = truncate_nick(r, nick);
    // Searched after the cut, since two long names that differ only beyond character 255 become
    // the same nickname; the note in the message points to that cause.
    if (nick_find(nick)) {
        line_warning(r, fmt::format("Nickname `{}' already exists{}, skipping", nick,
                                    truncation_note(truncated)));
        return;
    }
    // pass, registered, last seen, two unused, flags, memo limit, zone,
    // auth code, user mask, real name
    char* f[11] = {};
    // All eleven fields must be present before nick_create runs, so a short line leaves no
    // half-filled nickname in the store. By index, f[5] holds the flags and f[3] and f[4] are
    // skipped.
    for (char*& field : f) {
        field = next_field();
        if (!field) {
            line_warning(r, "Corrupt NI line, ignoring nickname");
            return;
        }
    }
    auto flags_value = cygnus::parse_signed(f[5]);
    if (!flags_value) {
        line_warning(
            r, fmt::format("Flags value for `{}' is not a valid number; ignoring nickname", nick));
        return;
    }
    // Parsed as signed and then reduced to 32 bits, so a flags word written as a negative number
    // keeps its bits: -2147483648 becomes 0x80000000, which is CY_WAITAUTH.
    const auto flags = static_cast<std::uint32_t>(*flags_value);

    NickGroupInfo* ng = nullptr;
    NickInfo* ni = nick_create(nick, ng);
    st.nick = ni;
    st.group = ng;

    std::string_view pass = f[0];
    if (pass.size() > PASS_LIMIT) {
        line_warning(r,
                     fmt::format("Password for `{}' truncated to {} characters", nick, PASS_LIMIT));
    }
    password_copy(ng->pass, pass);
    ni->time_registered = cygnus::time_or_now(r, f[1]);
    ni->last_seen = cygnus::time_or_now(r, f[2]);
    apply_memo_limit(st, r, *ng, nick, f[6]);
    apply_timezone(st, r, *ng, nick, f[7]);

    if (auto code = cygnus::parse_signed(f[8])) {
        ng->authcode = static_cast<std::int32_t>(*code);
    } else {
        line_warning(
            r, fmt::format("Authentication code for `{}' is not a valid number; clearing", nick));
        ng->authcode = 0;
    }
    // The moment of conversion stands in for the time the code was set.
    if (ng->authcode != 0) ng->authset = now();
    ni->last_usermask = f[9];
    ni->last_realname = f[10];

    ng->flags = 0;
    // Bits are translated, not copied: 0x1004 becomes 0x80 | 0x2000, or 0x2080. Bits in neither
    // this map nor the tests below are dropped.
    for (const auto& m : group_flag_map) {
        if (flags & m.cygnus) ng->flags |= m.group;
    }
    // Has to come after apply_memo_limit, because it overrides the limit that call stored, even
    // one just reset to the default.
    if (flags & CY_NOMEMO) ng->memos.memomax = 0;
    // Creating the record here is what lets a later FR line fill in the real reason; until then
    // the placeholder stands.
    if (flags & CY_FROZEN) ng->suspendinfo = suspendinfo_create("<unknown>", IMPORTED_REASON, 0);
    if (flags & CY_NOEXPIRE) ni->status |= NS_NOEXPIRE;
    if (flags & CY_SERVICES_OPER) ng->os_priv = OS_PRIV_SERVICES_OPER;

    // Code and flag must agree. Without the flag, a code is discarded together with its time; with
    // the flag but no code, the nickname is kept and merely warned about, and a following TE line
    // will assign a code.
    if (!(flags & CY_WAITAUTH) && ng->authcode != 0) {
        line_warning(
            r,
            fmt::format("`{}' has authentication code, but WAITAUTH not set (corrupt database?); "
                        "clearing authcode",
                        nick));
        ng->authcode = 0;
        ng->authset = 0;
    } else if ((flags & CY_WAITAUTH) && ng->authcode == 0) {
        line_warning(
            r, fmt::format("WAITAUTH set for `{}' but no authentication code!  Corrupt database?",
                           nick));
    }
}

// One LN line may name several links, each handled and counted separately, so a duplicate skips
// that link and the loop goes on to the next.
void link_line(NickservState& st, LineReader& r) {
    while (char* field = next_field()) {
        ++st.links;
        // The fields are still walked when the main nickname was rejected, so that the link total
        // stays comparable with the DE line.
        if (!st.group) {
            line_warning(r, fmt::format("Ignoring link `{}' to ignored nickname", field));
            continue;
        }
        std::string link = field;
        bool truncated = truncate_nick(r, link);
        if (nick_find(link)) {
            line_warning(r, fmt::format("Nickname `{}' (link to `{}') already exists{}, skipping",
                                        link, st.nick->nick.view(), truncation_note(truncated)));
            continue;
        }
        NickInfo* ni = nick_create(link);
        // The link joins the main nickname's group, which takes both sides: the group id in the
        // nickname here and the nickname in the group's own list below. The times are copied from
        // the main nickname because an LN line carries names alone.
        ni->nickgroup = st.group->id;
        ni->time_registered = st.nick->time_registered;
        ni->last_seen = st.nick->last_seen;
        nickgroup_add_nick(*st.group, ni->nick.view());
    }
}

void verified_email_line(NickservState& st, LineReader& r) {
    if (!st.group) return;
    char* email = next_field();
    if (!email) {
        line_warning(r, "Corrupt TE line, ignoring");
        return;
    }
    st.group->email = email;
    // Makes the TE address win whichever line comes first: it overwrites an earlier EM address,
    // and this mark stops a later EM line from replacing it.
    st.email_from_te = true;
    if (st.group->authcode == 0) {
        line_warning(
            r, fmt::format(
                   "TE line for nickname `{}' without authentication code!  Assigning new code.",
                   st.nick->nick.view()));
        // Yields a number from 100000000 to 999999999, so it can never be 0, the value that means
        // "no code" in these handlers.
        st.group->authcode = 100000000 + std::rand() % 900000000;
        st.group->authset = now();
    }
}

void email_line(NickservState& st, LineReader&) {
    if (!st.group) return;
    char* email = next_field();
    // An EM line without an address is passed over without a warning, unlike the TE, UR and AC
    // lines.
    if (!email || st.email_from_te) return;
    st.group->email = email;
}

void url_line(NickservState& st, LineReader& r) {
    if (!st.group) return;
    char* url = next_field();
    if (!url) {
        line_warning(r, "Corrupt UR line, ignoring");
        return;
    }
    st.group->url = url;
}

void access_line(NickservState& st, LineReader& r) {
    if (!st.group) return;
    char* mask = next_field();
    if (!mask) {
        line_warning(r, "Corrupt AC line, ignoring");
        return;
    }
    // Each AC line carries one mask, so the list grows line by line in file order.
    st.group->access.emplace_back(mask);
}

void memo_line(NickservState& st, LineReader& r) {
    // Counted before any check, so memos of rejected nicknames and corrupt lines still enter the
    // total.
    ++st.memos;
    if (!st.group) return;
    // Number, flags, time and sender are single fields; the text is whatever follows them, blanks
    // included. A line that ends right after the sender counts as corrupt.
    std::array<char*, 4> f{};
    char* text = cygnus::fields_then_rest(f);
    if (!text) {
        line_warning(r, "Corrupt MO line, ignoring");
        return;
    }
    auto number = cygnus::parse_unsigned(f[0]);
    if (!number) {
        line_warning(r, "Memo number is not a valid number; ignoring memo");
        return;
    }
    auto flags = cygnus::parse_signed(f[1]);
    if (!flags) {
        line_warning(r, "Flag value is not a valid number; ignoring memo");
        return;
    }
    Memo m;
    m.number = static_cast<std::uint32_t>(*number);
    // Only the lowest flag bit carries over: 3 becomes 1 and 2 becomes 0.
    m.flags = (*flags & 0x1) ? 1 : 0;
    m.time = cygnus::time_or_now(r, f[2]);
    std::string_view sender = f[3];
    if (sender.size() > NICK_LIMIT) {
        line_warning(
            r,
            fmt::format("Truncating sender nickname `{}' (exceeds NICKMAX-1 characters)", sender));
    }
    m.sender = sender;
    m.text = text;
    // Memos are added whatever memomax says, so a group whose limit is 0 still keeps the memos it
    // had.
    st.group->memos.memos.push_back(std::move(m));
}

void freeze_reason_line(NickservState& st, LineReader& r) {
    if (!st.group) return;
    char* reason = cygnus::rest_of_line();
    if (!reason) {
        line_warning(r, "Corrupt FR line, ignoring");
        return;
    }
    // The record exists only if the NI line had the freeze flag; a reason alone does not suspend
    // the group.
    if (st.group->suspendinfo) {
        st.group->suspendinfo->reason = reason;
    } else {
        line_warning(
            r,
            fmt::format("FR line for `{}', but FREEZE flag not set (corrupt database?), ignoring",
                        st.nick->nick.view()));
    }
}

void check_counts(NickservState& st, LineReader& r) {
    // The order must match the order of the numbers on the DE line, as check_line pairs them by
    // position.
    const cygnus::CountCheck checks[] = {
        {"nickname", st.nicks}, {"link", st.links}, {"memo", st.memos}};
    cygnus::check_line(r, checks);
}

// Tags not listed (LO, SS, UN, NA, FW, AG and unknown ones) carry nothing
// the document can hold.
constexpr cygnus::LineHandler<NickservState> handlers[] = {
    {"NI", nick_line},  {"LN", link_line},          {"TE", verified_email_line},
    {"EM", email_line}, {"UR", url_line},           {"AC", access_line},
    {"MO", memo_line},  {"FR", freeze_reason_line}, {"DE", check_counts},
};

}  // namespace

// The file must stand at its start, since the first line read has to be the version line. A bad
// version throws before anything is stored.
void cygnus_read_nickserv(std::FILE* file, const std::string& path, const CygnusSettings& settings,
                          std::FILE* diag) {
    LineReader r(file, path, diag);
    cygnus::read_version_line(r, "NV");
    NickservState st{settings};
    // Data lines before the first NI line find no group and add nothing to the store.
    while (r.next()) {
        cygnus::dispatch_line(handlers, st, r);
    }
}
