// Lookup index over one list of the store: an open-addressing hash table
// from a key to the newest linked record that carries it. Older records
// with the same key hang off the newest through their `older_same_key`
// link, so a lookup answers exactly what a walk of the list from its head
// would find first. Slots hold only a pointer and the hash, and keys are
// compared against the record itself, so a lookup costs about two cache
// misses however large the store grows.
#pragma once

#include <cstddef>
#include <cstdint>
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
            rec->links.older_same_key = s.rec;
        } else {
            rec->links.older_same_key = nullptr;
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
        if (s.rec == rec) {
            if (rec->links.older_same_key) {
                s.rec = rec->links.older_same_key;
            } else {
                erase_slot(i);
            }
        } else {
            for (T* p = s.rec; p->links.older_same_key; p = p->links.older_same_key) {
                if (p->links.older_same_key == rec) {
                    p->links.older_same_key = rec->links.older_same_key;
                    break;
                }
            }
        }
        rec->links.older_same_key = nullptr;
    }

    /// The newest record whose key equals `key`, or nullptr.
    template <class Key>
    T* find(const Key& key) const {
        if (slots_.empty()) return nullptr;
        return slots_[locate(Traits::hash_key(key), key)].rec;
    }

    void clear() {
        slots_.clear();
        used_ = 0;
    }

private:
    struct Slot {
        T* rec = nullptr;
        std::uint32_t hash = 0;
    };

    std::size_t mask() const { return slots_.size() - 1; }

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
    std::size_t used_ = 0;
};
