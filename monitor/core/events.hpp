// Timed events: a small fixed table of periodic jobs run from the loop with
// one-second resolution. An event is identified by its (function, argument)
// pair; it runs every `interval` seconds until removed.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>

struct connection;

/// What an event runs; the argument is the value given to `add_event`.
using event_function = void (*)(std::uintptr_t argument);

inline constexpr int EVENT_SLOTS = 50;
inline constexpr int EVENT_NO = 0;
inline constexpr int EVENT_YES = 1;

struct event_entry {
    event_function function = nullptr;
    std::uintptr_t argument = 0;
    const char* name = nullptr;  // owned by the caller (a constant); may be null
    int interval = 0;            // seconds between runs
    std::time_t next_run = 0;
    int active = EVENT_NO;       // EVENT_NO (free) or EVENT_YES; anything else is corruption
};

struct event_table {
    std::array<event_entry, EVENT_SLOTS> slots{};
    const char* last_run = nullptr;  // name of the event that ran last; null until one has
};

/// Empties the table and forgets the last event run.
void init_events();

/// Puts the event in the first free slot, due `interval` seconds from now.
/// A null function adds nothing; a full table tells the admins instead.
void add_event(const char* name, event_function function, std::uintptr_t argument, int interval);

/// Clears the first active slot holding this pair; nothing when absent.
void del_event(event_function function, std::uintptr_t argument);

/// Index of the first active slot holding this pair, or -1.
int find_event(event_function function, std::uintptr_t argument);

/// Runs every due event in slot order and schedules its next run; reports
/// slots whose active value is corrupt to the admins.
void run_events();

/// The `events` listing, sent to `conn`.
void list_events(connection& conn);
