// Lookup index over one list of the store: an open-addressing hash table
// from a key to the newest linked record that carries it. Older records
// with the same key hang off the newest in a side table (a key held twice
// is rare, so the records themselves carry no link for it), so a lookup
// answers exactly what a walk of the list from its head would find first.
// A slot holds the hash and the record's number in its list (8 bytes, half
// of a pointer and a hash with its padding), and keys are compared against
// the record itself, so a lookup costs about two cache misses however large
// the store grows. Every call names the list the numbers belong to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "converter/load_soon.hpp"
#include "converter/record_list.hpp"

template <class T, class Traits>
class RecordIndex {
public:
    using List = RecordList<T>;

    /// Makes the record put into `list` last the newest record of its key.
    void insert_newest(const List& list) {
        if ((used_ + 1) * 4 > slots_.size() * 3) grow();
        std::uint32_t number = list.newest_number();
        const T& rec = *list.at(number);
        std::uint32_t h = Traits::hash(rec);
        std::size_t i = locate(list, h, Traits::key(rec));
        Slot& s = slots_[i];
        if (s.ref) {
            older_[number] = s.ref - 1;
        } else {
            ++used_;
        }
        s = {h, number + 1};
    }

    /// Takes rec out of the index (nothing happens if it is not there).
    void remove(const List& list, const T* rec) {
        if (slots_.empty()) return;
        std::uint32_t h = Traits::hash(*rec);
        std::size_t i = locate(list, h, Traits::key(*rec));
        Slot& s = slots_[i];
        if (!s.ref) return;
        std::uint32_t head = s.ref - 1;
        if (list.at(head) == rec) {
            if (auto below = take_older(head)) {
                s.ref = *below + 1;
            } else {
                erase_slot(i);
            }
            return;
        }
        for (auto it = older_.find(head); it != older_.end(); it = older_.find(it->second)) {
            if (list.at(it->second) != rec) continue;
            if (auto below = take_older(it->second)) {
                it->second = *below;
            } else {
                older_.erase(it);
            }
            return;
        }
    }

    /// The newest record whose key equals `key`, or nullptr.
    template <class Key>
    T* find(const List& list, const Key& key) const {
        if (slots_.empty()) return nullptr;
        const Slot& s = slots_[locate(list, Traits::hash_key(key), key)];
        return s.ref ? list.at(s.ref - 1) : nullptr;
    }

    /// Starts loading the slot where a find of `key` begins, so that work
    /// done before the find hides the cache miss.
    template <class Key>
    void prefetch(const Key& key) const {
        if (!slots_.empty()) load_soon(&slots_[Traits::hash_key(key) & mask()]);
    }

    /// Starts loading the record a find of `key` will most likely return,
    /// as its slot names it: called once `prefetch` has had time to load the
    /// slot, it hides the record's cache miss too.
    template <class Key>
    void prefetch_record(const List& list, const Key& key) const {
        if (slots_.empty()) return;
        std::uint32_t h = Traits::hash_key(key);
        for (std::size_t i = h & mask(); slots_[i].ref; i = (i + 1) & mask()) {
            if (slots_[i].hash != h) continue;
            const char* rec = reinterpret_cast<const char*>(list.at(slots_[i].ref - 1));
            load_soon(rec);
            load_soon(rec + sizeof(T) - 1);
            return;
        }
    }

    void clear() {
        slots_.clear();
        older_.clear();
        used_ = 0;
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t ref = 0;  // the record's number + 1; 0: empty
    };

    std::size_t mask() const { return slots_.size() - 1; }

    // The next older record of the key of record `number`, taken off the
    // side table.
    std::optional<std::uint32_t> take_older(std::uint32_t number) {
        if (older_.empty()) return std::nullopt;
        auto it = older_.find(number);
        if (it == older_.end()) return std::nullopt;
        std::uint32_t below = it->second;
        older_.erase(it);
        return below;
    }

    // The slot holding key, or the empty slot where it would go.
    template <class Key>
    std::size_t locate(const List& list, std::uint32_t h, const Key& key) const {
        std::size_t i = h & mask();
        while (slots_[i].ref && !(slots_[i].hash == h && Traits::equals(*list.at(slots_[i].ref - 1), key))) {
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
            if (!slots_[j].ref) return;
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
            if (!s.ref) continue;
            std::size_t i = s.hash & mask();
            while (slots_[i].ref) i = (i + 1) & mask();
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::unordered_map<std::uint32_t, std::uint32_t> older_;  // shadowed record -> the one below it
    std::size_t used_ = 0;
};
