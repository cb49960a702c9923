// The state of the detection subsystem, gathered in one place: the action
// table, the reconnect-clone slots, the slots of the flood and abuse
// trackers, the connect-failure list, the pending testline and the ban
// waiting for confirmation. The client tables live with the parser;
// everything else here is per process. The trackers that a storm of
// distinct clients could fill (reconnect clones, connect rejections, link
// looking, juped-channel joins, nick floods, the failures list) keep their
// slots in an aging index: found in constant time, bounded by a cap.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "monitor/config/config.hpp"
#include "monitor/core/connection.hpp"
#include "monitor/detect/aging_index.hpp"

/// One named response to one kind of offence (characters kept in brackets).
struct Action {
    std::string name;         // ACTION_NAME_LEN; compared ignoring case; empty = free slot
    std::string reason;       // ACTION_REASON_LEN; sent with k-lines and d-lines
    std::int32_t method = 0;  // METHOD_* bits
    std::int32_t mask_style = 0;  // three hex digits, see the table in actions.hpp
    std::int32_t ktime = 0;       // temporary k-line minutes
};

/// Reconnect-clone slot: one host seen connecting repeatedly.
struct reconnect_slot {
    std::string host;  // CLIENT_HOST_LEN
    std::string ip;    // KEPT_IP_LEN; the address of the first connect, may be empty
    std::int32_t count = 0;
    std::time_t first_seen = 0;
};

/// Connect-rejection slot.
struct rejection_slot {
    std::string user;  // CLIENT_USER_LEN
    std::string host;  // CLIENT_HOST_LEN
    std::string ip;    // KEPT_IP_LEN; may be empty
    std::int32_t count = 0;  // rejections counted after the first
    std::time_t first_seen = 0;
};

/// Slot of the link-looking and juped-channel trackers.
struct repeat_slot {
    std::string user;  // CLIENT_USER_LEN
    std::string host;  // CLIENT_HOST_LEN
    std::int32_t count = 0;
    std::time_t last_seen = 0;
};

/// Nick-flood slot.
struct nick_flood_slot {
    std::string user;  // CLIENT_USER_LEN; empty = free
    std::string host;  // CLIENT_HOST_LEN
    std::string nick;  // CLIENT_NICK_LEN; the nickname taken by the latest change
    std::int32_t count = 0;  // decaying count of changes
    std::time_t first_seen = 0;
    std::time_t last_seen = 0;
    bool reported = false;
};

/// One user@host rejected as unauthorised, and how often.
struct FailureRecord {
    std::string user;  // 12
    std::string host;  // 79
    std::int32_t count = 0;
    std::time_t last_counted = 0;
    std::uint64_t order = 0;  // rises with every count: the latest counted is the highest
};

/// The multi-server clone report the services are sending, kept between
/// their NOTICE lines.
struct services_clone_report {
    std::string clone_userhost;    // REPORT_USERHOST_LEN; user@host of the report's header
    std::int32_t clone_count = 0;  // as the header gives it
    std::int32_t lines_seen = 0;   // detail lines about this server since the header
    bool acted = false;            // the action was taken for this report
};

/// What the server said of a client that sent something like a services
/// report: whether it is on the services server. Kept for a short while,
/// for the rest of the burst.
struct services_sender {
    enum class standing { asked, on_services, elsewhere };
    std::string user;             // of the NOTICE that asked
    std::string host;
    standing status = standing::asked;
    std::string server;           // from the WHOIS (312)
    bool whois_matches = false;   // the WHOIS (311) showed the same user@host
    std::time_t when = 0;         // when the WHOIS was sent
    std::vector<std::string> held;  // report lines waiting for the answer
};

/// A `.testline` request waiting for the server's answer.
struct pending_testline {
    const connection* requester = nullptr;  // none when nothing is pending
    std::string mask;                       // USERHOST_LEN
};

/// A ban refused only for the number of hosts it covers, which the same
/// oper may confirm by sending the same command again soon.
struct refused_ban {
    std::string speaker;  // nick!user@host and registration name of the chat
    std::string command;  // the command line as typed
    std::time_t when = 0;
};

/// A ban, unban or kill that an oper's chat sent, waiting for the server's answer.
struct pending_answer {
    const connection* chat = nullptr;  // compared with the live chats, never followed blindly
    std::string target;                // USERHOST_LEN; the mask, address or nick the command named
    std::time_t when = 0;
};

/// Runs the STATS p oper list for the nick that asked the server for it.
using stats_p_reporter = void (*)(std::string_view nick);

/// Reconnect slots by host, aging from their first connect.
using reconnect_index = aging_index<reconnect_slot, &reconnect_slot::first_seen>;
/// Rejection slots by user@host, aging from their first rejection.
using rejection_index = aging_index<rejection_slot, &rejection_slot::first_seen>;
/// Link-looking and jupe-join slots by user@host, aging from the latest request.
using repeat_index = aging_index<repeat_slot, &repeat_slot::last_seen>;
/// Nick-flood slots by user@host, aging from the latest change.
using nick_flood_index = aging_index<nick_flood_slot, &nick_flood_slot::last_seen>;
/// Failure records by user@host, aging from the latest count.
using failure_index = aging_index<FailureRecord, &FailureRecord::last_counted>;

/// The key of a user@host slot.
std::string user_host_key(std::string_view user, std::string_view host);

/// A user@domain group the periodic clone check has listed: its size then,
/// and when.
struct listed_clone_group {
    std::size_t size = 0;
    std::time_t listed = 0;
};

struct detection_state {
    std::array<Action, ACTION_SLOTS> actions{};
    reconnect_index reconnects;
    rejection_index rejections;
    repeat_index links;
    repeat_index jupes;
    nick_flood_index nick_floods;
    services_clone_report services_report;
    /// Groups the periodic clone check listed, by user_host_key(user, domain).
    std::unordered_map<std::string, listed_clone_group> listed_clone_groups;
    std::unordered_map<std::string, services_sender> services_senders;  // by nick, lower case
    std::time_t services_senders_swept = 0;  // when the stale senders were last dropped
    failure_index failures;
    std::uint64_t failures_counted = 0;  // the order of the latest count
    pending_testline testline;
    refused_ban unconfirmed_ban;
    std::deque<pending_answer> pending_answers;  // oldest first
    stats_p_reporter stats_p_report = nullptr;  // installed by the oper commands
};

/// The one detection state of the process.
detection_state& detection();
