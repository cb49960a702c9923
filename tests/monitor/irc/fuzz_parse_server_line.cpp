// Feeds arbitrary bytes, line by line, through the server line parser with
// every built-in handler, the CTCP handling and the TRACE collection live.
// The ways the monitor ends itself (a D-line, a ban) end only the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "monitor/clients/user_tables.hpp"
#include "monitor/irc/irc_parser.hpp"
#include "monitor/irc/server_replies.hpp"
#include "monitor/core/state.hpp"
#include "tests/monitor/process_end_catcher.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        init_message_handlers();
        return true;
    }();
    (void)ready;
    auto& s = state();
    s.config.nick = "mon";
    s.config.server_host = "irc.test";
    s.config.channel = "#ops";
    s.link.own_nick = "mon";
    s.link.trace_in_progress = true;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto ended = monitor_test::ended_status([&] {
        while (!input.empty()) {
            const std::size_t end = input.find('\n');
            parse_line(input.substr(0, end));
            if (end == std::string_view::npos) break;
            input.remove_prefix(end + 1);
        }
    });
    // Ending is for fatal run-time reasons only.
    if (ended && *ended != 255) std::abort();
    init_user_tables();
    clear_user_lists();
    init_events();
    return 0;
}
