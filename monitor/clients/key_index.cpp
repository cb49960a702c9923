// Open-addressing index of records by exact key, with linear probing and
// backward-shift deletion (no tombstones, so lookups stay short).
#include "monitor/clients/key_index.hpp"

#include <functional>

namespace {

constexpr std::size_t FIRST_CAPACITY = 64;

}  // namespace

std::uint64_t key_index::exact_hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

std::size_t key_index::position(std::string_view key, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const slot& s = slots_[i];
        if (!s.newest || (s.hash == hash && equal_(key_(*s.newest), key))) return i;
    }
}

UserEntry* key_index::find(std::string_view key) const {
    if (slots_.empty()) return nullptr;
    return slots_[position(key, hash_(key))].newest;
}

void key_index::prefetch(std::string_view key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash_(key) & (slots_.size() - 1)]);
}

void key_index::grow() {
    std::vector<slot> old = std::move(slots_);
    slots_.assign(old.empty() ? FIRST_CAPACITY : old.size() * 2, slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const slot& s : old) {
        if (!s.newest) continue;
        std::size_t i = s.hash & mask;
        while (slots_[i].newest) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

void key_index::insert(UserEntry& e) {
    // At most half full, so that probes stay short.
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const std::string_view key = key_(e);
    const std::uint64_t hash = hash_(key);
    slot& s = slots_[position(key, hash)];
    if (s.newest) {
        e.*older_ = s.newest;
        s.newest->*newer_ = &e;
    } else {
        s.hash = hash;
        ++used_;
    }
    s.newest = &e;
}

void key_index::remove(UserEntry& e) {
    if (slots_.empty()) return;
    const std::string_view key = key_(e);
    std::size_t i = position(key, hash_(key));
    if (!slots_[i].newest) return;
    UserEntry* newer = e.*newer_;
    UserEntry* older = e.*older_;
    if (newer) newer->*older_ = older;
    if (older) older->*newer_ = newer;
    e.*newer_ = e.*older_ = nullptr;
    if (slots_[i].newest == &e) slots_[i].newest = older;
    if (slots_[i].newest) return;
    // The key is gone: pull later entries of the probe run back into the
    // hole so that every entry stays reachable from its home slot.
    --used_;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t j = (i + 1) & mask; slots_[j].newest; j = (j + 1) & mask) {
        const std::size_t home = slots_[j].hash & mask;
        const bool movable = (j > i) ? (home <= i || home > j) : (home <= i && home > j);
        if (movable) {
            slots_[i] = slots_[j];
            i = j;
        }
    }
    slots_[i] = slot{};
}

void key_index::clear() {
    slots_.clear();
    used_ = 0;
}
