// Parsing and dispatching the lines of the server link.
#include "monitor/irc/irc_parser.hpp"

#include "monitor/core/ascii_case.hpp"
#include "monitor/core/connection.hpp"
#include "monitor/irc/ctcp.hpp"
#include "monitor/core/log.hpp"
#include "monitor/irc/server_replies.hpp"
#include "monitor/core/state.hpp"

// Cuts one server line into source, command and arguments and hands it to a single receiver.
// parse_line peels off the prefix and command as views into the line, then dispatch_server_message
// turns the body into owned strings through split_arguments and chooses the handler. A registered
// handler takes precedence over the built-in ones. traceable_body shapes only what the debug trace
// prints; the body that is dispatched stays unaltered.
std::string traceable_body(std::string_view command, std::string_view body) {
    if (!ascii_iequals(command, "PRIVMSG") && !ascii_iequals(command, "NOTICE")) return std::string(body);
    const std::size_t colon = body.find(" :");
    if (colon == std::string_view::npos) return std::string(body);
    std::string_view text = body.substr(colon + 2);
    if (!text.empty() && text.front() == '.') text.remove_prefix(1);
    constexpr std::string_view word = "register";
    // The size test must come before the index, which would otherwise run past a text that ends
    // right after the word. Requiring a space also lets longer words such as "registered" through
    // unchanged.
    if (!ascii_istarts_with(text, word) || text.size() == word.size() || text[word.size()] != ' ')
        return std::string(body);
    // Both views share one buffer, so the pointer difference is the offset of the word in the
    // body. For "nick :.register pw" it is 7, plus 8 for the word: the first 15 characters stay.
    const std::size_t kept = static_cast<std::size_t>(text.data() - body.data()) + word.size();
    return std::string(body.substr(0, kept)) + " ***";
}

void parse_server_line(connection& conn) { parse_line(current_line(conn)); }

void parse_line(std::string_view line) {
    irc_source source;
    std::string_view prefix;
    bool has_prefix = false;
    if (!line.empty() && line.front() == ':') {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return;
        prefix = line.substr(1, space - 1);
        has_prefix = true;
        line.remove_prefix(space + 1);
        const std::size_t bang = prefix.find('!');
        if (bang != std::string_view::npos) {
            source.nick = prefix.substr(0, bang);
            const std::string_view userhost = prefix.substr(bang + 1);
            const std::size_t at = userhost.find('@');
            // Without an "@", `at` is npos, so everything after the "!" becomes the user and the
            // host stays empty.
            source.user = userhost.substr(0, at);
            if (at != std::string_view::npos) source.host = userhost.substr(at + 1);
        } else {
            source.nick = prefix;
        }
    } else {
        source.nick = state().config.server_host;
    }
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return;
    const std::string_view command = line.substr(0, space);
    const std::string_view body = line.substr(space + 1);
    if (trace_enabled())
        debug_trace(">source=[{}] function=[{}] body=[{}]\n", has_prefix ? prefix : "<NULL>", command,
                    traceable_body(command, body));
    dispatch_server_message(source, command, body);
}

std::vector<std::string> split_arguments(std::string_view source_nick, std::string_view command,
                                         std::string_view body) {
    std::vector<std::string> argv;
    argv.reserve(8);
    argv.emplace_back(source_nick);
    argv.emplace_back(command);
    if (!body.empty() && body.front() == ':') {
        argv.emplace_back(body);
        return argv;
    }
    std::string_view rest = body;
    for (;;) {
        const std::size_t space = rest.find(' ');
        // A body that ends in a space arrives here with an empty rest and gets a final empty
        // argument.
        if (space == std::string_view::npos) {
            argv.emplace_back(rest);
            break;
        }
        argv.emplace_back(rest.substr(0, space));
        rest.remove_prefix(space + 1);
        if (!rest.empty() && rest.front() == ':') {
            argv.emplace_back(rest.substr(1));
            break;
        }
        // At 78 arguments the unsplit rest becomes the 79th, so the vector stays below
        // MAX_IRC_ARGS.
        if (argv.size() + 1 > SPLIT_LIMIT) {
            argv.emplace_back(rest);
            break;
        }
    }
    return argv;
}

void dispatch_server_message(const irc_source& source, std::string_view command, std::string_view body) {
    std::vector<std::string> argv = split_arguments(source.nick, command, body);
    if (msg_handler* h = find_msg_handler(command)) {
        // An entry without a function still consumes the command, so the built-in handling below
        // is skipped.
        if (h->handler) h->handler(source, argv);
        return;
    }
    // These comparisons are case-sensitive, unlike the registry lookup above.
    if (command == "PRIVMSG") {
        handle_privmsg(source, argv);
    } else if (command == "PING") {
        handle_ping(argv);
    } else if (command == "ERROR") {
        handle_error(argv);
    } else if (command.size() >= 3 && is_numeric_command(command)) {
        handle_numeric(numeric_value(command), argv);
    }
}
