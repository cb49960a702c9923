// rootserv.db: autokills, session triggers and their exceptions.
#include <fmt/format.h>

#include <array>
#include <memory>

#include "converter/clock.hpp"
#include "converter/readers/cygnus.hpp"
#include "converter/readers/cygnus_lines.hpp"
#include "converter/store.hpp"

namespace {

using cygnus::line_warning;
using cygnus::LineReader;
using cygnus::next_field;

constexpr const char* IMPORTED_REASON = "Unknown (imported from Cygnus)";
// The largest value a std::int16_t limit can hold.
constexpr std::int16_t LIMIT_MAX = 32767;

// Lines seen per kind. Each handler counts before it checks, so rejected lines are included and
// the totals can be compared with the DE line.
struct RootservState {
    int autokills = 0;
    int triggers = 0;
    int exceptions = 0;
};

// A session-limit record as Cygnus gives no details for it.
std::unique_ptr<MaskData> imported_mask(const char* mask, std::int16_t limit) {
    auto md = std::make_unique<MaskData>();
    md->mask = mask;
    md->limit = limit;
    md->reason = IMPORTED_REASON;
    md->who = "<unknown>";
    // EX and TR lines supply no time, so the record is dated to the conversion.
    md->time = now();
    return md;
}

void exception_line(RootservState& st, LineReader& r) {
    ++st.exceptions;
    char* mask = next_field();
    if (!mask) {
        line_warning(r, "Corrupt EX line, ignoring");
        return;
    }
    // An exception line names no limit, so it is stored with 0, whereas a trigger stored in the
    // same list has a limit of at least 1.
    maskdata_add(MD_EXCEPTION, imported_mask(mask, 0));
}

void trigger_line(RootservState& st, LineReader& r) {
    ++st.triggers;
    char* mask = next_field();
    // The limit is asked for only if a mask was found, so one test covers both a line with no
    // fields and a line with the mask alone.
    char* limit_field = mask ? next_field() : nullptr;
    if (!limit_field) {
        line_warning(r, "Corrupt TR line, ignoring");
        return;
    }
    auto limit = cygnus::parse_signed(limit_field);
    if (!limit) {
        line_warning(r, fmt::format("Trigger `{}' limit value is invalid, ignoring trigger", mask));
        return;
    }
    if (*limit < 0) {
        line_warning(r,
                     fmt::format("Trigger `{}' limit value is negative, ignoring trigger", mask));
        return;
    }
    if (*limit == 0) {
        line_warning(r,
                     fmt::format("Trigger `{}' limit value is zero, converting to autokill", mask));
        // Zero permits no sessions at all, so the trigger becomes a ban on the mask instead of an
        // exception.
        maskdata_add(MD_AKILL, imported_mask(mask, 0));
        return;
    }
    if (*limit > LIMIT_MAX) {
        line_warning(r, fmt::format("Trigger `{}' limit value is too large, setting to {}", mask,
                                    LIMIT_MAX));
        *limit = LIMIT_MAX;
    }
    // By now the limit lies between 1 and 32767, so the cast keeps its value; a limit of 40000 has
    // been lowered to 32767.
    maskdata_add(MD_EXCEPTION, imported_mask(mask, static_cast<std::int16_t>(*limit)));
}

void autokill_line(RootservState& st, LineReader& r) {
    ++st.autokills;
    // The fields are mask, setter, realname marker, time set and lifetime, followed by the reason
    // as free text.
    std::array<char*, 5> f{};
    char* reason = cygnus::fields_then_rest(f);
    if (!reason) {
        line_warning(r, "Corrupt AK line, ignoring");
        return;
    }
    const char* mask = f[0];
    // This number chooses the list at the end: nonzero goes to MD_SGLINE, zero to MD_AKILL.
    // Without it the target is unknown, so the line is dropped.
    auto realname = cygnus::parse_signed(f[2]);
    if (!realname) {
        line_warning(
            r, fmt::format("Autokill `{}' realname value is invalid, ignoring autokill", mask));
        return;
    }
    auto md = std::make_unique<MaskData>();
    md->mask = mask;
    md->reason = reason;
    md->who = f[1];
    md->time = cygnus::time_or_now(r, f[3]);
    Time expiry = 0;
    // A bad lifetime keeps the autokill with an expiry of 0 instead of rejecting it.
    if (auto e = cygnus::parse_time(f[4])) {
        expiry = *e;
    } else {
        line_warning(r, "time is not a valid number; setting to zero");
    }
    // Cygnus stores the lifetime; the document wants the moment of expiry.
    if (expiry != 0) {
        // Set at 1000000000 with a lifetime of 86400, it expires at 1000086400. A lifetime of 0
        // skips the sum and stays 0, since adding the time set would make it look already expired.
        // The unsigned sum wraps on overflow.
        expiry = static_cast<Time>(static_cast<std::uint32_t>(expiry) +
                                   static_cast<std::uint32_t>(md->time));
    }
    md->expires = expiry;
    maskdata_add(*realname != 0 ? MD_SGLINE : MD_AKILL, std::move(md));
}

void check_counts(RootservState& st, LineReader& r) {
    // Listed in the order of the numbers on the DE line.
    const cygnus::CountCheck checks[] = {
        {"autokill", st.autokills}, {"trigger", st.triggers}, {"exception", st.exceptions}};
    cygnus::check_line(r, checks);
}

constexpr cygnus::LineHandler<RootservState> handlers[] = {
    {"EX", exception_line},
    {"TR", trigger_line},
    {"AK", autokill_line},
    {"DE", check_counts},
};

}  // namespace

// Works like the nickname reader: the version line must come first, and lines whose tag is not in
// the table are passed over.
void cygnus_read_rootserv(std::FILE* file, const std::string& path, std::FILE* diag) {
    LineReader r(file, path, diag);
    cygnus::read_version_line(r, "RV");
    RootservState st;
    while (r.next()) {
        cygnus::dispatch_line(handlers, st, r);
    }
}
