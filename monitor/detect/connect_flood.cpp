// The connect-rejection tracker: a client the server keeps refusing is
// flooding it with connection attempts.
#include <cctype>

#include "monitor/detect/actions.hpp"
#include "monitor/detect/trackers.hpp"
#include "monitor/clients/userhost_split.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/text_fields.hpp"
#include "monitor/core/field_widths.hpp"

namespace {
constexpr std::time_t REJECTION_WINDOW = 20;
constexpr int REJECTION_LIMIT = 3;
constexpr auto npos = std::string_view::npos;

/// The address text that may follow the client's closing bracket.
std::string_view address_after(std::string_view rest) {
    const auto start = rest.find_first_not_of(" ([");
    if (start == npos) return {};
    rest = rest.substr(start);
    if (!std::isdigit(static_cast<unsigned char>(rest.front()))) return rest;
    auto end = rest.find(')');
    if (end == npos) end = rest.find(']');
    if (end == npos) return {};
    return rest.substr(0, end);
}
}  // namespace

void track_rejection(std::string_view text, std::string_view reason) {
    const auto nick_end = text.find_first_of(" [(");
    if (nick_end == npos) return;
    const auto nick = text.substr(0, nick_end);
    const auto client = split_userhost(text.substr(nick_end));
    if (!client.ok) return;
    const std::string user = bounded(client.user, CLIENT_USER_LEN);
    const std::string host = bounded(client.host, CLIENT_HOST_LEN);
    const std::string ip = bounded(address_after(client.rest), KEPT_IP_LEN);

    const std::time_t now = state().now;
    const std::string key = user_host_key(user, host);
    // Every other slot more than the window past its first rejection is freed.
    detection().rejections.expire([&](const rejection_slot& s) { return s.first_seen + REJECTION_WINDOW < now; },
                                  key);
    rejection_slot* slot = detection().rejections.find(key);
    if (!slot) {
        detection().rejections.add(key, rejection_slot{user, host, ip, 0, now});
        return;
    }
    if (slot->first_seen + REJECTION_WINDOW < now) {
        // Past its window: a new window begins at this rejection.
        *slot = rejection_slot{user, host, ip, 1, now};
        detection().rejections.renewed(key);
        return;
    }
    if (++slot->count > REJECTION_LIMIT) {
        // The slot stays: every further rejection inside the window acts again.
        handle_action(ACTION_CFLOOD, nick, user, host, slot->ip.empty() ? opt_text() : opt_text(slot->ip), reason);
    }
}
