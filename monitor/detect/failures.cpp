// The failures list: user@hosts that the server refused as unauthorised,
// reported by `.failures`, most counted first and, among equal counts, the
// most recently counted first. Each count costs one lookup; the list keeps
// at most the cap of the trackers, dropping the user@hosts counted least
// recently.
#include <algorithm>
#include <string>
#include <vector>

#include "monitor/detect/detect_state.hpp"
#include "monitor/detect/trackers.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/text_fields.hpp"
#include "monitor/core/field_widths.hpp"

void count_failure(std::string_view user_arg, std::string_view host_arg) {
    auto& d = detection();
    const std::string user = bounded(user_arg, CLIENT_USER_LEN);
    const std::string host = bounded(host_arg, CLIENT_HOST_LEN);
    const std::string key = user_host_key(user, host);
    const std::time_t now = state().now;
    const std::uint64_t order = ++d.failures_counted;
    if (FailureRecord* record = d.failures.find(key)) {
        ++record->count;
        record->order = order;
        record->last_counted = now;
        d.failures.renewed(key);
        return;
    }
    d.failures.add(key, FailureRecord{user, host, 1, now, order});
}

std::vector<FailureRecord> failures_by_recency() {
    std::vector<FailureRecord> out;
    out.reserve(detection().failures.size());
    detection().failures.for_each([&](const FailureRecord& r) { out.push_back(r); });
    std::sort(out.begin(), out.end(), [](const FailureRecord& a, const FailureRecord& b) { return a.order > b.order; });
    return out;
}

void report_failures(connection& conn, int min) {
    if (min < 1) min = 1;
    std::vector<FailureRecord> shown;
    detection().failures.for_each([&](const FailureRecord& r) {
        if (r.count >= min) shown.push_back(r);
    });
    if (shown.empty()) {
        send_to(conn, "No userhosts have {} or more rejections.", min);
        return;
    }
    std::sort(shown.begin(), shown.end(), [](const FailureRecord& a, const FailureRecord& b) {
        return a.count != b.count ? a.count > b.count : a.order > b.order;
    });
    send_line(conn, "Userhosts with most connect rejections:");
    for (const FailureRecord& r : shown)
        send_to(conn, " {:5d} rejections: {}@{}", r.count,
                r.user.empty() ? std::string_view("<UNKNOWN>") : std::string_view(r.user), r.host);
}

void clear_failures() {
    detection().failures.clear();
    detection().failures_counted = 0;
}
