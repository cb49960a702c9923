// Start-up of the monitor: command line, the order in which the subsystems
// are initialised, configuration, signals, pid file, debug trace and the
// first connection.
#pragma once

/// Runs start-up and then the loop; returns only the exit status of -h/-v.
int noctua_main(int argc, char** argv);

/// Initialises the subsystems in their fixed order (connection list first).
void init_subsystems();
