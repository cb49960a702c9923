// Feeds arbitrary text, line by line, as NOTICEs of the services through
// the real parser to the services reports, with their actions banning and
// warning, and the client tables, exemptions and server-notice analysis live.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "monitor/clients/user_tables.hpp"
#include "monitor/config/userlist.hpp"
#include "monitor/core/events.hpp"
#include "monitor/core/state.hpp"
#include "monitor/detect/actions.hpp"
#include "monitor/detect/services_reports.hpp"
#include "monitor/irc/irc_parser.hpp"
#include "monitor/irc/server_replies.hpp"
#include "monitor/notices/server_notices.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        init_message_handlers();
        init_detection();
        init_services_reports();
        return true;
    }();
    (void)ready;
    auto& s = state();
    s.config.nick = "mon";
    s.config.server_host = "irc.test";
    s.config.channel = "#ops";
    s.config.services_server = "services.test";
    s.config.services_address = "services";
    s.link.own_nick = "mon";
    s.link.server_name = "irc.test";
    s.link.opered = true;
    add_exempt_entry("~ex", "*.exempt.test", ~0u);
    // The first byte picks the response, so that every ban path is reached.
    constexpr std::int32_t methods[] = {METHOD_KLINE, METHOD_TKLINE, METHOD_DLINE, 0};
    const std::int32_t method = METHOD_DCCWARN | METHOD_IRCWARN | methods[size ? data[0] % 4 : 0];
    for (const char* name : {"sclone", "drone"}) action_at(*find_action(name))->method = method;

    // The server answers the WHOIS of the sender: on the services server,
    // or (second byte odd) on another one, whose lines are then dropped.
    detection().services_senders.clear();
    parse_line(":services!svc@services.test NOTICE mon :~x@h.test - 1 users");
    const bool elsewhere = size > 1 && (data[1] & 1);
    parse_line(":irc.test 311 mon services svc services.test * :services");
    parse_line(std::string(":irc.test 312 mon services ") + (elsewhere ? "irc.test" : "services.test") + " :info");
    parse_line(":irc.test 318 mon services :End of /WHOIS list.");
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        parse_line(":services!svc@services.test NOTICE mon :" + std::string(input.substr(0, end)));
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    services_query_event(0);
    detection().services_report = services_clone_report{};
    detection().services_senders.clear();
    init_user_tables();
    clear_user_lists();
    return 0;
}
