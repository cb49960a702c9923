// The timed-event table.
#include "monitor/core/events.hpp"

#include <cstring>

#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"

namespace {

/// A function's identity for messages.
unsigned long identity(event_function f) { return reinterpret_cast<unsigned long>(f); }

}  // namespace

void init_events() {
    auto& t = state().events;
    t.slots.fill(event_entry{});
    t.last_run = nullptr;
}

void add_event(const char* name, event_function function, std::uintptr_t argument, int interval) {
    if (!function) return;
    auto& s = state();
    for (auto& slot : s.events.slots) {
        // Only an exact EVENT_YES keeps a slot, so one with a corrupt value is overwritten here.
        // Nothing looks for an existing pair: adding it twice fills two slots, and each del_event
        // call clears one.
        if (slot.active == EVENT_YES) continue;
        // The first run waits a full interval: added at 1000 with interval 60, it is due at 1060.
        slot = event_entry{function, argument, name, interval, s.now + interval, EVENT_YES};
        return;
    }
    if (name && *name)
        send_to_opers(nullptr, ADMINS, "*** Error adding {} to event table, the table is full", name);
    else
        send_to_opers(nullptr, ADMINS, "*** Error adding 0x{:x} to event table, the table is full",
                      identity(function));
}

void del_event(event_function function, std::uintptr_t argument) {
    const int index = find_event(function, argument);
    if (index < 0) return;
    auto& t = state().events;
    event_entry& slot = t.slots[static_cast<std::size_t>(index)];
    // The name belongs to whoever added the event (a module, perhaps, that
    // is about to be unloaded): the table keeps no pointer to it.
    if (t.last_run == slot.name) t.last_run = nullptr;
    slot = event_entry{};
}

int find_event(event_function function, std::uintptr_t argument) {
    const auto& slots = state().events.slots;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].active == EVENT_YES && slots[i].function == function &&
            slots[i].argument == argument)
            return static_cast<int>(i);
    }
    return -1;
}

void run_events() {
    auto& s = state();
    for (auto& slot : s.events.slots) {
        if (slot.active != EVENT_NO && slot.active != EVENT_YES) {
            send_to_opers(nullptr, ADMINS,
                          "*** Event table corruption: active is not YES or NO (func:0x{:x}) (active:{})",
                          identity(slot.function), slot.active);
            // The corrupt slot's function is not called and its value stays, so the report repeats
            // on later runs until the slot is refilled or the table emptied.
            continue;
        }
        if (slot.active != EVENT_YES || slot.next_run > s.now) continue;
        // Both are copied because the call may clear or refill the slot; the check afterwards
        // compares against these copies.
        const event_function function = slot.function;
        const std::uintptr_t argument = slot.argument;
        // Set before the call, so that when an event deletes itself del_event can drop this
        // pointer too.
        s.events.last_run = slot.name;
        // The next run counts from the clock after the call, not from the due time: due at 1060
        // but run at 1063 with interval 60, it comes again at 1123, and missed runs are not made
        // up.
        function(argument);
        // The function may have removed itself, or its slot may now hold
        // another event; only the event that ran is rescheduled.
        if (slot.active == EVENT_YES && slot.function == function && slot.argument == argument)
            slot.next_run = s.now + slot.interval;
    }
}

void list_events(connection& conn) {
    const auto& s = state();
    if (s.events.last_run) send_to(conn, "*** Last event to run: {}", s.events.last_run);
    send_to(conn, "*** Operation            Next Execution");
    for (const auto& slot : s.events.slots) {
        if (slot.active != EVENT_YES) continue;
        // A slot due at 1060 shows 15 when the clock reads 1045.
        send_to(conn, "*** {:<20} {:<3} seconds", slot.name ? slot.name : "",
                static_cast<long>(slot.next_run - s.now));
    }
    send_to(conn, "*** Finished");
}
