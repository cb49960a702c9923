// Reading a file's records a few ahead of the one being put into the store.
// At a million nicknames every lookup a record makes is a chain of cache
// misses (an index slot, then the record it names, then what that record
// points to); a record read ahead can ask for each link of its chains to be
// loaded while the records before it are stored, so the misses overlap
// instead of following one another.
//
// Records are stored strictly in file order, and reading a record must not
// touch the store or write a message: everything a record does to the store
// and its diagnostics happen in `store`. When reading fails, the records
// already read are stored before the failure goes on, so the store and the
// messages are exactly those of reading and storing one record at a time.
#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <optional>

/// How far ahead a record is read, and at what distances `warm` is called
/// for it: stage 0 when it is read, stage s at READ_AHEAD - s * READ_AHEAD_STEP
/// records before it is stored.
inline constexpr std::size_t READ_AHEAD = 32;
inline constexpr std::size_t READ_AHEAD_STEP = 8;
inline constexpr int READ_AHEAD_STAGES = static_cast<int>(READ_AHEAD / READ_AHEAD_STEP);

/// Reads records with `read()` while `more()` says there is one, calls
/// `warm(record, stage)` for stages 0 .. READ_AHEAD_STAGES-1 as it comes
/// nearer, and `store(record)` for each in order.
template <class Record, class More, class Read, class Warm, class Store>
void read_ahead(More more, Read read, Warm warm, Store store) {
    std::array<std::optional<Record>, READ_AHEAD> ring;
    std::size_t first = 0;  // ring position of the oldest record not stored
    std::size_t held = 0;
    auto at = [&](std::size_t age) -> Record& { return *ring[(first + age) % READ_AHEAD]; };
    auto store_oldest = [&] {
        std::optional<Record>& r = ring[first];
        first = (first + 1) % READ_AHEAD;
        --held;
        store(*r);
        r.reset();
    };
    try {
        while (more()) {
            if (held == READ_AHEAD) store_oldest();
            ring[(first + held) % READ_AHEAD].emplace(read());
            ++held;
            warm(at(held - 1), 0);
            for (int s = 1; s < READ_AHEAD_STAGES; ++s) {
                std::size_t back = static_cast<std::size_t>(s) * READ_AHEAD_STEP;
                if (held > back) warm(at(held - 1 - back), s);
            }
        }
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        while (held > 0) store_oldest();
        std::rethrow_exception(failure);
    }
    while (held > 0) store_oldest();
}
