// Failure counts and locks of `register`.
#include "monitor/commands/registration_locks.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "monitor/core/ascii_case.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"
#include "monitor/irc/address.hpp"
#include "monitor/irc/match.hpp"

namespace {

/// The key of a registration name: names compare without case.
std::string name_key(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = ascii_lower(c);
    return key;
}

/// Seconds of the lock number `locks` (1 for the first).
int lock_length(int locks) {
    // Doubles once per earlier lock: 30, 60, 120 and so on, up to 1920 for lock 7. Lock 8 would be
    // 3840, which the min cuts to 3600. The loop stops once the longest is reached, so a large
    // lock count cannot overflow `seconds`.
    long seconds = REGISTER_LOCK_FIRST;
    for (int i = 1; i < locks && seconds < REGISTER_LOCK_LONGEST; ++i) seconds *= 2;
    return static_cast<int>(std::min<long>(seconds, REGISTER_LOCK_LONGEST));
}

/// The failure counts of the names `id` tries.
std::map<std::string, guess_record>& names_of(const registration_identity& id) {
    auto& guard = state().registrations;
    return id.stranger ? guard.stranger_names : guard.names;
}

int left_of(const guess_record& r) {
    const std::time_t now = state().now;
    return r.locked_until > now ? static_cast<int>(r.locked_until - now) : 0;
}

/// One failure of `identity` in `r`.
void count_failure(guess_record& r, std::string_view identity, std::string_view from) {
    const std::time_t now = state().now;
    ++r.failures;
    ++r.total;
    r.last_failure = now;
    // The first two failures only count. The third clears `failures` and sets a lock, so the next
    // lock needs three more; `total` and `locks` run on, and the sixth failure gives 60 seconds
    // with 6 in the message.
    if (r.failures < REGISTER_LOCK_FAILURES) return;
    r.failures = 0;
    ++r.locks;
    const int seconds = lock_length(r.locks);
    r.locked_until = now + seconds;
    send_to_opers(nullptr, FLAG_WARN, "Registration of {} locked for {} seconds after {} failures (last from {})",
                  identity, seconds, r.total, from);
}

/// Makes room for one more user@host: first those whose lock and failures
/// are long past, then the one that failed longest ago.
void make_room(std::map<std::string, guess_record>& masks) {
    if (masks.size() < REGISTER_MASKS_MAX) return;
    const std::time_t now = state().now;
    // Both times must lie more than REGISTER_LOCK_LONGEST back, because dropping a record also
    // forgets its `locks` and the doubling starts over.
    std::erase_if(masks, [&](const auto& kv) {
        return kv.second.locked_until + REGISTER_LOCK_LONGEST < now &&
               kv.second.last_failure + REGISTER_LOCK_LONGEST < now;
    });
    if (masks.size() < REGISTER_MASKS_MAX) return;
    // The map is still full here, so `oldest` is a real element and never end().
    const auto oldest = std::min_element(masks.begin(), masks.end(), [](const auto& a, const auto& b) {
        return a.second.last_failure < b.second.last_failure;
    });
    masks.erase(oldest);
}

}  // namespace

registration_identity identity_of(const connection& conn) {
    registration_identity id;
    id.stranger = conn.stranger;
    if (conn.stranger) {
        // An address holds no "@": it never meets a user@host key.
        const auto address = normalised_ip(conn.peer_address);
        id.mask = address ? *address : name_key(conn.peer_address);
    } else {
        id.mask = name_key(conn.user + "@" + conn.host);
    }
    for (const oper_entry& e : state().users.opers) {
        // Both matchers return 0 for a match.
        if (e.password.empty() || wild_match(e.user, conn.user) != 0 || match(e.host, conn.host) != 0) continue;
        std::string key = name_key(e.name);
        // Two entries may share a name; keeping it once makes a wrong password count once against
        // it.
        if (std::find(id.names.begin(), id.names.end(), key) == id.names.end()) id.names.push_back(std::move(key));
    }
    return id;
}

int registration_lock_left(const registration_identity& id) {
    const auto& guard = state().registrations;
    const auto& names = names_of(id);
    int left = 0;
    // find() rather than [] keeps a mere question from creating records. The longest lock wins: 10
    // seconds left on a name and 25 on the mask give 25.
    for (const std::string& name : id.names)
        if (const auto it = names.find(name); it != names.end()) left = std::max(left, left_of(it->second));
    if (const auto it = guard.masks.find(id.mask); it != guard.masks.end()) left = std::max(left, left_of(it->second));
    return left;
}

void registration_failed(const registration_identity& id, std::string_view from) {
    auto& guard = state().registrations;
    auto& names = names_of(id);
    for (const std::string& name : id.names)
        count_failure(names[name], id.stranger ? fmt::format("{} from other addresses", name) : name, from);
    // Only a new key needs room; a repeat failure in a full map must not push out another
    // identity.
    if (!guard.masks.contains(id.mask)) make_room(guard.masks);
    count_failure(guard.masks[id.mask], id.mask, from);
}

void registration_succeeded(const registration_identity& id, std::string_view name) {
    // Erasing drops the whole record, `locks` included, so the next lock lasts 30 seconds again.
    // The name is folded because the keys are stored in lower case.
    names_of(id).erase(name_key(name));
    state().registrations.masks.erase(id.mask);
}
