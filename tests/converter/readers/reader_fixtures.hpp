// Shared by the tests of the binary readers: a load sequence run in process
// with what it printed captured and the directory path hidden, so that the
// messages can be compared whole, and the founder and successor cases of the
// readers that name channel owners by nickname.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "converter/errors.hpp"
#include "converter/source_type.hpp"
#include "converter/store.hpp"

namespace reader_testing {

struct LoadResult {
    std::string err;                   // standard error, the directory shown as DIR
    std::optional<std::string> fatal;  // the fatal message, DIR likewise
};

/// Replaces every occurrence of the directory path by DIR.
inline std::string hide_dir(std::string text, const std::string& dir) {
    for (auto at = text.find(dir); at != std::string::npos; at = text.find(dir, at)) {
        text.replace(at, dir.size(), "DIR");
    }
    return text;
}

/// Empties the store and runs `load` (a load sequence of the source-type
/// table) over `dir`.
template <class Load>
LoadResult capture_load(const std::string& dir, int verbosity, Load load, const ReaderOptions& options) {
    store_reset();
    LoadResult r;
    testing::internal::CaptureStderr();
    try {
        load(dir, verbosity, options);
    } catch (const FatalError& e) {
        r.fatal = hide_dir(e.what(), dir);
    } catch (const UsageError& e) {
        r.fatal = hide_dir(e.what(), dir);
    }
    r.err = hide_dir(testing::internal::GetCapturedStderr(), dir);
    return r;
}

/// The group of `nick`, which must exist.
inline std::uint32_t group_of(const char* nick) { return nick_find(nick)->nickgroup; }

/// One founder and successor pair of a channel and what the load makes of it.
struct OwnerCase {
    Text founder, successor;
    std::uint32_t flags;
    bool kept;
    const char* founder_nick;    // expected founder's nickname, or nullptr for 0
    const char* successor_nick;  // expected successor's nickname, or nullptr for 0
    std::string err;
};

/// The founder and successor cases that every reader resolving owners by
/// nickname must meet, against Owner (with OwnerAlt linked), Helper and the
/// forbidden Banned.
inline const std::vector<OwnerCase>& owner_cases() {
    static const std::vector<OwnerCase> cases = {
        {"Owner", "Helper", 0, true, "Owner", "Helper", ""},
        {"ownerALT", std::nullopt, 0, true, "Owner", nullptr, ""},
        {"Ghost", std::nullopt, 0, false, nullptr, nullptr, "Warning: Founder Ghost for channel #chan not found\n"},
        {"Banned", std::nullopt, 0, false, nullptr, nullptr,
         "Warning: Founder Banned for channel #chan is a forbidden nick\n"},
        {std::nullopt, std::nullopt, 0, false, nullptr, nullptr, ""},
        {std::nullopt, "Helper", 0x0080, true, nullptr, "Helper", ""},
        {"Ghost", std::nullopt, 0x0080, true, nullptr, nullptr, "Warning: Founder Ghost for channel #chan not found\n"},
        {"Owner", "Ghost", 0, true, "Owner", nullptr, "Warning: Successor Ghost for channel #chan not found\n"},
        {"Owner", "Banned", 0, true, "Owner", nullptr,
         "Warning: Successor Banned for channel #chan is a forbidden nick\n"},
        {"Owner", "OwnerAlt", 0, true, "Owner", nullptr,
         "Warning: Successor OwnerAlt for channel #chan is the same as the founder, clearing\n"},
    };
    return cases;
}

}  // namespace reader_testing
