// Reports on the monitor's own tables.
#include "monitor/commands/info_commands.hpp"

#include "monitor/clients/user_tables.hpp"
#include "monitor/core/events.hpp"

namespace {

// Two rows bind `events` and `mem` to thin handlers that ignore their arguments and pass the
// asking chat on to a report function.
dcc_command rows[] = {
    registered_command("events", m_events),
    admin_command("mem", m_mem),
};

}  // namespace

std::span<dcc_command> info_command_rows() { return rows; }

void m_events(connection& conn, command_args) { list_events(conn); }

void m_mem(connection& conn, command_args) { report_memory(conn); }
