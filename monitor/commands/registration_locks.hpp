// Bounded guessing of registration passwords. Failures are counted per
// identity (each registration name a speaker could register as, and his
// user@host), across every chat; an identity that keeps failing is locked
// for a time that doubles with each lock. Opening more chats buys nothing.
// A stranger who took an oper's offer from another address is not that
// oper: his failures count against the names as tried by strangers and
// against his own address, so that he can lock out strangers but never
// the oper himself.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct connection;

/// Failures of one identity.
struct guess_record {
    int failures = 0;             // since the last lock ended (or ever)
    int total = 0;                // since the last correct password
    int locks = 0;                // locks so far; each doubles the next
    std::time_t locked_until = 0; // refused while now is before this
    std::time_t last_failure = 0;
};

/// The failure counts of the process. Names come from the userlist and are
/// few; user@host identities are many and bounded.
struct registration_guard {
    std::map<std::string, guess_record> names;
    std::map<std::string, guess_record> stranger_names;  // names as tried in strangers' chats
    std::map<std::string, guess_record> masks;           // user@hosts, and strangers' addresses
};

/// Failures that lock an identity, the first lock's length and the longest.
inline constexpr int REGISTER_LOCK_FAILURES = 3;
inline constexpr int REGISTER_LOCK_FIRST = 30;
inline constexpr int REGISTER_LOCK_LONGEST = 3600;
/// Most user@host identities remembered; older unlocked ones go first.
inline constexpr std::size_t REGISTER_MASKS_MAX = 4096;

/// The identities a `register` from `conn` tries: its user@host and the
/// name of every oper entry with a password that matches it; in a
/// stranger's chat those names as strangers try them, and his address.
struct registration_identity {
    std::vector<std::string> names;
    std::string mask;
    bool stranger = false;
};
registration_identity identity_of(const connection& conn);

/// Seconds until every lock on `id` has ended; 0 when none holds.
int registration_lock_left(const registration_identity& id);

/// Counts a wrong password against each identity, locking those that reach
/// REGISTER_LOCK_FAILURES; the opers with w hear of each lock. `from`
/// names the chat that failed.
void registration_failed(const registration_identity& id, std::string_view from);

/// A correct password for the entry `name` outside a lock: that name and
/// the user@host of `id` start afresh. The other names of `id` keep their
/// counts; knowing one password is no licence to guess another.
void registration_succeeded(const registration_identity& id, std::string_view name);
