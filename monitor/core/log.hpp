// The log files under logs/ and the debug trace. Every entry opens, writes
// and closes its file, so files may be moved or rotated at any time. The
// main log's name carries the local date and changes at midnight.
#pragma once

#include <fmt/format.h>

#include <ctime>
#include <string>
#include <string_view>

/// Log levels of `log_message`.
inline constexpr int LOG_MAIN = 0;     // dated main log: reports, kills, unklines
inline constexpr int LOG_WARNING = 1;  // "logs/warnings.log"
inline constexpr int LOG_ERROR = 2;    // "logs/error.log"

inline constexpr const char* MAIN_LOG_BASE = "logs/noctua.log";
inline constexpr const char* WARNING_LOG = "logs/warnings.log";
inline constexpr const char* ERROR_LOG = "logs/error.log";
inline constexpr const char* KILL_LOG = "logs/kills_klines.log";
inline constexpr const char* LAST_LOG_NAME = "logs/last_log_name";
inline constexpr const char* DEBUG_TRACE = "logs/noctua.log";

/// The main log's name for the local date of `when`:
/// "logs/noctua.log_MM_DD_YYYY".
std::string main_log_name(std::time_t when);

/// Appends a two-line entry (time stamp "MM/DD/YYYY HH:MM", then `text`) to
/// the file of `level`; other levels, and files that cannot be opened, lose
/// the entry.
void log_text(int level, std::string_view text);

/// A formatted two-line entry in the log of `level`.
template <class... A>
void log_message(int level, fmt::format_string<A...> format, A&&... args) {
    log_text(level, fmt::format(format, std::forward<A>(args)...));
}

/// One line in "logs/kills_klines.log": date, type, the duration in minutes
/// when it is non-zero and the server is hybrid, target, "by", oper name,
/// "for", reason.
void log_kill(std::string_view type, std::string_view target, int duration,
              std::string_view oper_name, std::string_view reason);

/// Today's date (the current time) as YYYYMMDD.
std::string date_stamp();

/// "HH:MM:SS" of `when` in local time, of the current time when 0.
std::string time_stamp(std::time_t when);

/// A duration as "1y 2w 3d 4h 5m 6s " with the zero parts left out; empty
/// for 0.
std::string format_uptime(long seconds);

/// True when debug is on and the trace is open.
bool trace_enabled();

/// Writes `text` to the debug trace when debug is on and the trace is open.
void trace_text(std::string_view text);

/// A formatted debug-trace entry (the text carries its own line end).
/// Nothing is formatted while the trace is off.
template <class... A>
void debug_trace(fmt::format_string<A...> format, A&&... args) {
    if (trace_enabled()) trace_text(fmt::format(format, std::forward<A>(args)...));
}

/// Opens (truncating) the debug trace; false when it cannot be created.
bool open_debug_trace();

/// Closes the debug trace, if open.
void close_debug_trace();

/// Turns the debug trace on or off, as SIGUSR1 asks.
void toggle_debug();
