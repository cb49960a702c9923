// The detectors' commands.
#include "monitor/commands/detection_commands.hpp"

#include <cstdlib>
#include <string>

#include "monitor/detect/clones.hpp"
#include "monitor/detect/trackers.hpp"

namespace {

// Connects the detector commands to the reports that their detectors produce. The rows turn away
// unregistered speakers, so the handlers only pass on the connection and, for one of them, a
// parsed minimum.
constexpr std::string_view FAILURES_USAGE = "Usage: {} [min failures]";

dcc_command rows[] = {
    registered_command("clones", m_clones),
    registered_command("nflood", m_nflood),
    registered_command("failures", m_failures, {.usage = FAILURES_USAGE}),
};

}  // namespace

std::span<dcc_command> detection_command_rows() { return rows; }

void m_clones(connection& conn, command_args) { report_clonebots(conn); }

void m_nflood(connection& conn, command_args) { report_nick_flooders(conn); }

void m_failures(connection& conn, command_args words) {
    int min = DEFAULT_MIN_FAILURES;
    if (words.size() > 1) {
        // atoi gives 0 for a non-number, so "abc", "0" and "-3" all get the usage, while "5x"
        // counts as 5.
        min = std::atoi(std::string(words[1]).c_str());
        if (min <= 0) return send_usage(conn, FAILURES_USAGE, words[0]);
    }
    report_failures(conn, min);
}
