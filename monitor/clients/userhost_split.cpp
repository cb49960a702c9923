// Splitting user@host fields out of server text.
#include "monitor/clients/userhost_split.hpp"

#include "monitor/core/field_widths.hpp"

namespace {

/// Largest index at which the "[" after a nick may stand.
constexpr std::size_t NICK_MAX = CLIENT_NICK_LEN;

/// Copies "user@host" (without brackets) into the record when it holds "@".
void take_user_host(std::string_view part, UserEntry& record) {
    const std::size_t at = part.find('@');
    // Without an "@" the record keeps the empty user and host that split_nick_userhost set.
    if (at == std::string_view::npos) return;
    record.user.assign(part.substr(0, at));
    record.host.assign(part.substr(at + 1));
}

/// The "[" that ends the nick of a token holding more than one "[".
std::size_t nick_end_among_brackets(std::string_view token) {
    const std::size_t tilde = token.find('~');
    // With no "~" to mark the user name, the last "[" is taken, so a nick may hold earlier ones.
    if (tilde == std::string_view::npos) return token.rfind('[');
    // In "a[b[~u@h]" the tilde is at 4, so the nick ends at 3 and is "a[b".
    if (tilde > 0 && token[tilde - 1] == '[') return tilde - 1;
    // Walks back from the tilde to the nearest "[" that a nick of allowed length can reach;
    // testing before the decrement keeps the unsigned index from wrapping.
    for (std::size_t i = tilde; i-- > 0;)
        if (token[i] == '[' && i <= NICK_MAX) return i;
    return 0;
}

}  // namespace

// The parts are views into `text`, so they last only as long as its storage.
userhost_parts split_userhost(std::string_view text) {
    userhost_parts parts;
    std::string_view inner = text;
    bool bracketed = false;
    if (!text.empty() && (text.front() == '[' || text.front() == '(')) {
        const char closer = text.front() == '[' ? ']' : ')';
        const std::size_t close = text.find(closer, 1);
        if (close == std::string_view::npos) return parts;
        inner = text.substr(1, close - 1);
        // Set before the "@" is looked for, so it is filled even when the split then fails.
        parts.rest = text.substr(close + 1);
        bracketed = true;
    }
    const std::size_t at = inner.find('@');
    if (at == std::string_view::npos) return parts;
    parts.user = inner.substr(0, at);
    parts.host = inner.substr(at + 1);
    parts.ok = bracketed;
    return parts;
}

void split_nick_userhost(std::string& token, UserEntry& record) {
    // Callers must set the address after this call, as handle_trace_reply does.
    record.user.clear();
    record.host.clear();
    record.ip.clear();
    std::string part;
    if (const std::size_t space = token.find(' '); space != std::string::npos) {
        // Skips the space and the opening bracket; the size test keeps substr from throwing when
        // the space ends the token.
        part = space + 2 <= token.size() ? token.substr(space + 2) : std::string();
        token.resize(space);
    } else if (const std::size_t first = token.find('['); first != std::string::npos) {
        std::size_t b = first;
        if (token.find('[', first + 1) != std::string::npos) b = nick_end_among_brackets(token);
        part = token.substr(b + 1);
        token.resize(b);
    } else if (const std::size_t paren = token.find('('); paren != std::string::npos) {
        const userhost_parts parts = split_userhost(std::string_view(token).substr(paren));
        if (parts.ok) {
            record.user.assign(parts.user);
            record.host.assign(parts.host);
        }
        return;
    } else {
        return;
    }
    if (const std::size_t space = part.find(' '); space != std::string::npos) part.resize(space);
    // Drop the closing bracket, and a full stop after it.
    const std::size_t drop = !part.empty() && part.back() == '.' ? 2 : 1;
    // "u@h]." loses two characters and leaves "u@h"; a shorter part becomes empty instead of
    // wrapping the size.
    part.resize(part.size() > drop ? part.size() - drop : 0);
    take_user_host(part, record);
}
