// The failures list: user@hosts that the server refused as unauthorised,
// most recently counted first, reported by `.failures`.
#include <cstdlib>
#include <string>

#include "monitor/detect/detect_state.hpp"
#include "monitor/core/ascii_case.hpp"
#include "monitor/detect/trackers.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/text_fields.hpp"

// Both parts are cut before the search, so an overlong name matches the record stored for it
// earlier instead of adding another.
void count_failure(std::string_view user_arg, std::string_view host_arg) {
    const std::string user = bounded(user_arg, 12);
    const std::string host = bounded(host_arg, 79);
    auto& list = detection().failures;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (ascii_iequals(it->user, user) && ascii_iequals(it->host, host)) {
            ++it->count;
            // Splicing relinks the node without copying it, which keeps the list ordered by latest
            // count; the return follows at once, so the loop never continues from the moved
            // position.
            list.splice(list.begin(), list, it);
            return;
        }
    }
    list.push_front(FailureRecord{user, host, 1});
}

void report_failures(connection& conn, int min) {
    auto& list = detection().failures;
    // Printed records are marked by a negative count, which a minimum
    // below 1 would pick again.
    if (min < 1) min = 1;
    bool printed = false;
    for (;;) {
        FailureRecord* best = nullptr;
        for (auto& record : list) {
            // The strict comparison lets the earlier record win a tie, which is the one counted
            // more recently.
            if (record.count >= min && (!best || record.count > best->count)) best = &record;
        }
        if (!best) break;
        if (!printed) send_line(conn, "Userhosts with most connect rejections:");
        printed = true;
        send_to(conn, " {:5d} rejections: {}@{}", best->count,
                best->user.empty() ? std::string_view("<UNKNOWN>") : std::string_view(best->user),
                best->host);
        // Takes the record out of the next pass. Counts 5, 9 and 2 with a minimum of 3 print 9,
        // then 5, and then the search ends.
        best->count = -best->count;
    }
    if (!printed) send_to(conn, "No userhosts have {} or more rejections.", min);
    // Restores the printed counts; an exit before this loop would leave them negative and spoil
    // later counting.
    for (auto& record : list) {
        if (record.count < 0) record.count = -record.count;
    }
}

void clear_failures() { detection().failures.clear(); }
