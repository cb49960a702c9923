// Lookup index over one list of the store: an open-addressing hash table
// from a key to the newest linked record that carries it. Older records
// with the same key hang off the newest in a side table (a key held twice
// is rare, so the records themselves carry no link for it), so a lookup
// answers exactly what a walk of the list from its head would find first.
// Slots hold only a pointer and the hash, and keys are
// compared against the record itself, so a lookup costs about two cache
// misses however large the store grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

template <class T, class Traits>
class RecordIndex {
public:
    /// Makes rec the newest record of its key.
    void insert(T* rec) {
        if ((used_ + 1) * 4 > slots_.size() * 3) grow();
        std::uint32_t h = Traits::hash(*rec);
        std::size_t i = locate(h, Traits::key(*rec));
        Slot& s = slots_[i];
        if (s.rec) {
            older_[rec] = s.rec;
        } else {
            ++used_;
        }
        s = {rec, h};
    }

    /// Takes rec out of the index (nothing happens if it is not there).
    void remove(T* rec) {
        if (slots_.empty()) return;
        std::uint32_t h = Traits::hash(*rec);
        std::size_t i = locate(h, Traits::key(*rec));
        Slot& s = slots_[i];
        if (!s.rec) return;
        T* below = take_older(rec);
        if (s.rec == rec) {
            if (below) {
                s.rec = below;
            } else {
                erase_slot(i);
            }
            return;
        }
        for (auto it = older_.find(s.rec); it != older_.end(); it = older_.find(it->second)) {
            if (it->second != rec) continue;
            if (below) {
                it->second = below;
            } else {
                older_.erase(it);
            }
            return;
        }
    }

    /// The newest record whose key equals `key`, or nullptr.
    template <class Key>
    T* find(const Key& key) const {
        if (slots_.empty()) return nullptr;
        return slots_[locate(Traits::hash_key(key), key)].rec;
    }

    void clear() {
        slots_.clear();
        older_.clear();
        used_ = 0;
    }

private:
    struct Slot {
        T* rec = nullptr;
        std::uint32_t hash = 0;
    };

    std::size_t mask() const { return slots_.size() - 1; }

    // The next older record of rec's key, taken off the side table.
    T* take_older(const T* rec) {
        if (older_.empty()) return nullptr;
        auto it = older_.find(rec);
        if (it == older_.end()) return nullptr;
        T* below = it->second;
        older_.erase(it);
        return below;
    }

    // The slot holding key, or the empty slot where it would go.
    template <class Key>
    std::size_t locate(std::uint32_t h, const Key& key) const {
        std::size_t i = h & mask();
        while (slots_[i].rec &&
               !(slots_[i].hash == h && Traits::equals(*slots_[i].rec, key))) {
            i = (i + 1) & mask();
        }
        return i;
    }

    // Backward-shift deletion keeps every probe sequence unbroken.
    void erase_slot(std::size_t i) {
        slots_[i] = {};
        --used_;
        std::size_t j = i;
        for (;;) {
            j = (j + 1) & mask();
            if (!slots_[j].rec) return;
            std::size_t home = slots_[j].hash & mask();
            bool movable = (i <= j) ? (home <= i || home > j) : (home <= i && home > j);
            if (movable) {
                slots_[i] = slots_[j];
                slots_[j] = {};
                i = j;
            }
        }
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        for (const Slot& s : old) {
            if (!s.rec) continue;
            std::size_t i = s.hash & mask();
            while (slots_[i].rec) i = (i + 1) & mask();
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::unordered_map<const T*, T*> older_;  // a record shadowed by a newer one of its key: rec -> the one below
    std::size_t used_ = 0;
};
