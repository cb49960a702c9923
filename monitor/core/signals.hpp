// Signals: handlers only record what arrived; the loop acts at its next
// turn (SIGUSR1 toggles the debug trace, SIGHUP reloads the userlist).
#pragma once

/// Installs the handlers for SIGUSR1 and SIGHUP and ignores SIGPIPE and SIGTRAP.
void install_signal_handlers();

/// Acts on the signals recorded since the last call.
void process_signals();
