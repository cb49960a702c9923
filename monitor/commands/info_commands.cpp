// Reports on the monitor's own tables.
#include "monitor/commands/info_commands.hpp"

#include "monitor/detect/user_tables.hpp"
#include "monitor/events.hpp"

namespace {

dcc_command rows[] = {
    registered_command("events", events_command),
    admin_command("mem", mem_command),
};

}  // namespace

void events_command(connection& conn, command_args) { list_events(conn); }

void mem_command(connection& conn, command_args) { report_memory(conn); }

void init_info_commands() {
    for (dcc_command& row : rows) add_dcc_command(row);
}
