// TRACE lines into client records.
#include "monitor/clients/trace_reply.hpp"

#include "monitor/clients/user_tables.hpp"
#include "monitor/clients/userhost_split.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"

void handle_trace_reply(irc_args argv) {
    auto& link = state().link;
    if (!link.trace_in_progress || argv.size() < 7) return;
    UserEntry record{};
    std::string_view ip_text;
    if (!argv[6].empty() && argv[6].front() == '[') {
        if (argv.size() < 8) return;
        record.nick.assign(argv[5]);
        split_nick_userhost(argv[6], record);
        ip_text = argv[7];
    } else {
        split_nick_userhost(argv[5], record);
        record.nick.assign(argv[5]);
        ip_text = argv[6];
    }
    if (!ip_text.empty()) ip_text.remove_prefix(1);
    const std::size_t close = ip_text.rfind(')');
    if (close == std::string_view::npos) return;
    ip_text = ip_text.substr(0, close);
    record.class_name.assign(argv[4]);
    record.irc_oper = argv[3] == "Oper";
    record.ip.assign(ip_text);
    if (record.nick.view() == link.own_nick) {
        link.own_class = std::string(record.class_name.view());
        // The Y-lines asked for at oper-up came before the class was known;
        // ask again so that the link timeout follows the own class now.
        send_to_server("STATS Y");
    }
    add_user(record, true);
}
