// Any bytes as a userlist file, then oper and exemption queries built from
// the same bytes: never a crash, never an entry the rules refuse.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "monitor/irc/match.hpp"
#include "monitor/core/state.hpp"
#include "monitor/config/userlist.hpp"
#include "tests/monitor/fake_actions.hpp"

namespace {

const std::string& scratch_path() {
    // The lambda runs once per process, so later inputs overwrite the same file instead of making
    // a new directory each time.
    static const std::string path = [] {
        char dir[] = "/tmp/fuzz-userlist-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        return std::string(dir) + "/userlist.cf";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    monitor_test::install_fake_actions();
    state().config.userlist_path = scratch_path();
    {
        std::FILE* f = std::fopen(scratch_path().c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    // The lists live in the global state and outlast a call; without clearing, entries from an
    // earlier input would be checked again.
    clear_user_lists();
    load_userlist();
    // Whatever the bytes, a loaded entry must not have a bare "*" as host, and its strings must
    // keep within the limits: 79 characters for a host, 9 for user and name.
    for (const auto& e : state().users.opers)
        if (e.host == "*" || e.host.size() > 79 || e.user.size() > 9 || e.name.size() > 9) std::abort();
    for (const auto& e : state().users.exemptions)
        if (e.host == "*" || e.host.size() > 79 || e.actions == 0) std::abort();

    // Queries from the input itself: the last line split at "@".
    const std::string text(reinterpret_cast<const char*>(data), size);
    // For "a\nb@c" the query is "b@c"; without a newline it is the whole input.
    std::string query = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    query = query.substr(0, 200);
    const auto at = query.find('@');
    const std::string user = query.substr(0, at);
    // Without "@" the host is empty and the user is the whole query. The test also matters because
    // npos + 1 wraps to 0.
    const std::string host = at == std::string::npos ? "" : query.substr(at + 1);
    (void)is_oper(user, host);
    // Starts below zero and includes ACTION_SLOTS itself, to try numbers at both edges of the
    // range.
    for (int action = -1; action <= ACTION_SLOTS; ++action) (void)is_exempt(user, host, action);
    (void)wild_match(user, host);
    (void)match(user, host);
    (void)match_both(user, host);
    (void)find_oper_entry(user);
    return 0;
}
