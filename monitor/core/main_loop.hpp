// The loop that serves every connection: one-second wake-up, idle
// timeouts, the keep-alive PING, write-then-read handling, line assembly,
// and the timed events.
#pragma once

/// One turn of the loop; waits at most `wait_ms` milliseconds.
void loop_once(int wait_ms = 1000);

/// Turns of the loop forever.
[[noreturn]] void main_loop();
