// The table of a tracker that a storm of distinct clients must not fill:
// slots keyed by text (ASCII case ignored), found in constant time, that
// age by a time of their own (when the slot was taken, or last seen).
// Stale slots are found oldest first, so expiring them costs only what
// expires; the table holds no more than the keys seen within one window,
// and never more than its cap: beyond it the slot aged least recently goes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "monitor/core/ascii_case.hpp"

/// Most slots of one tracker; a storm of distinct clients beyond it drops
/// the clients counted least recently.
inline constexpr std::size_t TRACKER_SLOTS_MAX = 100000;

template <class Slot, std::time_t Slot::*Age>
class aging_index {
public:
    aging_index() = default;
    explicit aging_index(std::size_t cap) : cap_(cap < 1 ? 1 : cap) {}

    /// The slot of `key`, or null.
    Slot* find(std::string_view key) {
        const auto it = slots_.find(folded(key));
        return it == slots_.end() ? nullptr : &it->second;
    }

    /// Takes a slot for `key` (which has none).
    Slot& add(std::string_view key, Slot slot) {
        std::string k = folded(key);
        const std::time_t age = slot.*Age;
        auto it = slots_.find(k);
        if (it == slots_.end()) {
            while (slots_.size() >= cap_ && drop_oldest()) {
            }
            it = slots_.emplace(k, std::move(slot)).first;
        } else {
            it->second = std::move(slot);
        }
        note(age, std::move(k));
        return it->second;
    }

    /// Notes that the age time of `key`'s slot has moved on to now.
    void renewed(std::string_view key) {
        std::string k = folded(key);
        const auto it = slots_.find(k);
        if (it != slots_.end()) note(it->second.*Age, std::move(k));
    }

    /// Frees the slot of `key`.
    void erase(std::string_view key) { slots_.erase(folded(key)); }

    /// Frees every slot for which `stale(slot)` holds, oldest first, except
    /// the one of `keep`.
    template <class Stale>
    void expire(Stale stale, std::string_view keep = {}) {
        const std::string kept_key = folded(keep);
        std::optional<std::pair<std::time_t, std::string>> kept;
        while (!ages_.empty()) {
            auto& [age, key] = ages_.front();
            const auto it = slots_.find(key);
            // A note left by a freed or renewed slot.
            if (it == slots_.end() || it->second.*Age != age) {
                ages_.pop_front();
                continue;
            }
            if (!stale(it->second)) break;
            if (!keep.empty() && key == kept_key) {
                kept = std::move(ages_.front());
            } else {
                slots_.erase(it);
            }
            ages_.pop_front();
        }
        if (kept) ages_.push_front(std::move(*kept));
    }

    /// Frees every slot.
    void clear() {
        slots_.clear();
        ages_.clear();
    }

    std::size_t size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }
    std::size_t cap() const { return cap_; }
    /// Age notes held, the live ones and those left behind (for tests and
    /// the memory report).
    std::size_t notes() const { return ages_.size(); }

    /// Calls `f(slot)` for every slot, in no particular order.
    template <class F>
    void for_each(F f) const {
        for (const auto& [key, slot] : slots_) f(slot);
    }

private:
    /// True when the note names its slot's current age.
    bool live(const std::pair<std::time_t, std::string>& n) const {
        const auto it = slots_.find(n.second);
        return it != slots_.end() && it->second.*Age == n.first;
    }

    /// Frees the slot aged least recently; false when there is none.
    bool drop_oldest() {
        while (!ages_.empty()) {
            auto& [age, key] = ages_.front();
            const auto it = slots_.find(key);
            const bool current = it != slots_.end() && it->second.*Age == age;
            if (current) slots_.erase(it);
            ages_.pop_front();
            if (current) return true;
        }
        return false;
    }

    /// Records an age, and keeps the notes in proportion to the slots: a
    /// slot renewed again and again must not grow them without end.
    void note(std::time_t age, std::string key) {
        ages_.emplace_back(age, std::move(key));
        if (ages_.size() <= 2 * slots_.size() + 64) return;
        std::deque<std::pair<std::time_t, std::string>> kept;
        for (auto& n : ages_)
            if (live(n)) kept.push_back(std::move(n));
        // Several notes of one slot within one second are all "live": keep
        // one. Within a second the order of slots is free.
        std::sort(kept.begin(), kept.end());
        kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        ages_ = std::move(kept);
    }

    static std::string folded(std::string_view key) {
        std::string k(key);
        for (char& c : k) c = ascii_lower(c);
        return k;
    }

    std::size_t cap_ = TRACKER_SLOTS_MAX;
    std::unordered_map<std::string, Slot> slots_;  // by folded key
    /// (age time, folded key) as each slot was taken or renewed, oldest
    /// first; a note whose slot has gone or moved on is skipped.
    std::deque<std::pair<std::time_t, std::string>> ages_;
};
