// An exact-key index of client records: for every distinct key (a host or
// a class-C network) the newest live record with that key, the others
// linked from it newest first. Open addressing keeps one lookup to one
// slot and the record it names; the key text is read from that record, so
// the index never owns or copies keys. Keys are compared exactly unless
// the index is given its own hash and comparison, which must agree (equal
// keys, equal hashes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct UserEntry;

class key_index {
public:
    /// Reads a record's key for this index.
    using key_function = std::string_view (*)(const UserEntry&);
    /// Record fields that link the records sharing a key.
    using link_member = UserEntry* UserEntry::*;
    /// Hashes a key, and tells whether two keys are one.
    using hash_function = std::uint64_t (*)(std::string_view);
    using equal_function = bool (*)(std::string_view, std::string_view);

    key_index(key_function key, link_member newer, link_member older, hash_function hash = exact_hash,
              equal_function equal = exact_equal)
        : key_(key), newer_(newer), older_(older), hash_(hash), equal_(equal) {}

    /// The newest record whose key is `key`, or null.
    UserEntry* find(std::string_view key) const;
    /// Starts loading the slot of `key`, for a lookup that follows soon.
    void prefetch(std::string_view key) const;
    /// Puts `e` in front of the records sharing its key.
    void insert(UserEntry& e);
    /// Takes `e` out of the records sharing its key.
    void remove(UserEntry& e);
    /// Forgets every record (the records themselves are not touched).
    void clear();
    /// Number of distinct keys.
    std::size_t size() const { return used_; }
    /// Calls `visit` with the newest record of every key, in no set order.
    template <class F>
    void for_each_key(F&& visit) const {
        for (const slot& s : slots_)
            if (s.newest) visit(*s.newest);
    }

private:
    static std::uint64_t exact_hash(std::string_view key);
    static bool exact_equal(std::string_view a, std::string_view b) { return a == b; }

    struct slot {
        std::uint64_t hash = 0;
        UserEntry* newest = nullptr;  // null: free
    };
    /// The slot holding `key`, or the free slot where it would go.
    std::size_t position(std::string_view key, std::uint64_t hash) const;
    /// Doubles the slots (or makes the first ones) and places every key anew.
    void grow();

    key_function key_;
    link_member newer_;
    link_member older_;
    hash_function hash_;
    equal_function equal_;
    std::vector<slot> slots_;
    std::size_t used_ = 0;
};
