// The message-handler hash, the NOTICE chain and the numeric hooks.
#include "monitor/irc/msg_handlers.hpp"

namespace {

/// Unlinks `entry` from the singly linked list starting at `head`.
template <class T>
void unlink(T*& head, T& entry) {
    for (T** p = &head; *p; p = &(*p)->next) {
        if (*p == &entry) {
            *p = entry.next;
            entry.next = nullptr;
            return;
        }
    }
}

/// Puts `entry` at the front of the list at `head`. An entry already in the
/// list stays where it is: linking it twice would make the list a cycle,
/// which a second start-up of the subsystems (tests, reloaded modules)
/// would otherwise do.
template <class T>
void link_front(T*& head, T& entry) {
    for (const T* e = head; e; e = e->next)
        if (e == &entry) return;
    entry.next = head;
    head = &entry;
}

}  // namespace

message_registries& registries() {
    static message_registries r;
    return r;
}

void clear_registries() { registries() = message_registries{}; }

void add_msg_handler(msg_handler& entry) { link_front(registries().handlers[command_hash(entry.name)], entry); }

void del_msg_handler(msg_handler& entry) { unlink(registries().handlers[command_hash(entry.name)], entry); }

msg_handler* find_msg_handler(std::string_view name) {
    for (msg_handler* h = registries().handlers[command_hash(name)]; h; h = h->next)
        if (ascii_iequals(h->name, name)) return h;
    return nullptr;
}

void add_notice_handler(notice_handler& entry) { link_front(registries().notices, entry); }

void del_notice_handler(notice_handler& entry) { unlink(registries().notices, entry); }

void run_notice_handlers(const irc_source& source, irc_args argv) {
    // A handler may unlink itself; take the successor first.
    for (notice_handler* h = registries().notices; h;) {
        notice_handler* next = h->next;
        if (h->handler) h->handler(source, argv);
        h = next;
    }
}

void add_numeric_hook(numeric_hook& hook) { link_front(registries().numerics, hook); }

void del_numeric_hook(numeric_hook& hook) { unlink(registries().numerics, hook); }

void run_numeric_hooks(int numeric, irc_args argv) {
    for (numeric_hook* h = registries().numerics; h;) {
        numeric_hook* next = h->next;
        if (h->function) h->function(numeric, argv);
        h = next;
    }
}
