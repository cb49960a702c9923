// Rows of the command table for the detectors' reports and settings.
#include "monitor/commands/detection_commands.hpp"

#include "monitor/commands/command_table.hpp"
#include "monitor/detect/action_commands.hpp"
#include "monitor/detect/clones.hpp"
#include "monitor/detect/trackers.hpp"

namespace {

dcc_command rows[] = {
    // Anyone may list the actions; the handler asks for registration
    // before it changes one.
    command_for_all("actions", m_actions),
    registered_command("action", m_actions),
    registered_command("clones", m_clones),
    registered_command("nflood", m_nflood),
    registered_command("failures", m_failures),
};

}  // namespace

void init_detection_commands() {
    for (dcc_command& row : rows) add_dcc_command(row);
}
