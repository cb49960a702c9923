// Feeds arbitrary bytes, line by line, through the server line parser with
// every built-in handler, the CTCP handling and the TRACE collection live.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "monitor/clients/user_tables.hpp"
#include "monitor/irc/irc_parser.hpp"
#include "monitor/irc/server_replies.hpp"
#include "monitor/core/state.hpp"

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
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        parse_line(input.substr(0, end));
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    init_user_tables();
    clear_user_lists();
    init_events();
    return 0;
}
