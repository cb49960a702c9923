// A read-only check over one record list, spread over worker threads: the
// list is cut into chunks of consecutive records, each chunk is checked by
// one thread, and what the checks found comes back chunk by chunk in list
// order, so that the caller can act on it exactly as a plain walk would
// have. Nothing may change the store while the check runs; the checks use
// the links only (the list's own cursor is the caller's) and the lookups,
// which only read.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "converter/record_list.hpp"

/// How a walk's checks are spread: 0 threads means one per CPU the process
/// may run on (at most MAX_WALK_THREADS); 0 records per chunk means a size
/// from the list's length. One thread is the plain walk on the caller's.
struct WalkWorkers {
    unsigned threads = 0;
    std::size_t chunk_records = 0;
};

inline constexpr unsigned MAX_WALK_THREADS = 8;

/// The number of threads that `workers` asks for, at least 1.
unsigned walk_threads(const WalkWorkers& workers);
/// The records per chunk for a list of `records` records on `threads` threads.
std::size_t walk_chunk_records(const WalkWorkers& workers, std::size_t records, unsigned threads);

/// How check_in_chunks cuts a list into chunks. A walk of the list that the
/// caller makes anyway can note every record in list order: the check then
/// needs no walk of its own to find where the chunks start.
template <class T>
class ListChunks {
public:
    ListChunks(const RecordList<T>& list, const WalkWorkers& workers)
        : threads_(walk_threads(workers)),
          records_(walk_chunk_records(workers, list.size(), threads_)),
          count_(threads_ == 1 || list.size() <= records_ ? 1 : (list.size() + records_ - 1) / records_) {}

    void note(T* rec) {
        if (count_ == 1 || starts_.size() == count_ || left_-- > 0) return;
        if (starts_.empty()) starts_.reserve(count_);
        starts_.push_back(rec);
        left_ = records_ - 1;
    }

    unsigned threads() const { return threads_; }
    std::size_t records() const { return records_; }
    std::size_t count() const { return count_; }
    bool noted() const { return starts_.size() == count_; }
    std::vector<T*>& starts() { return starts_; }

private:
    unsigned threads_;
    std::size_t records_;
    std::size_t count_;
    std::vector<T*> starts_;
    std::size_t left_ = 0;
};

/// Calls check(first, count, found) for the consecutive chunks of `list`
/// that `chunks` cuts, each starting at `first` and running `count` records
/// on (or to the end), and returns every chunk's `found` in list order.
template <class Found, class T, class Check>
std::vector<std::vector<Found>> check_in_chunks(const RecordList<T>& list, ListChunks<T>& cut, const Check& check) {
    std::vector<std::vector<Found>> found;
    std::size_t chunks = cut.count(), chunk = cut.records();
    if (chunks == 1) {
        found.resize(1);
        check(list.head(), list.size(), found[0]);
        return found;
    }

    // Unless the starts were noted, the calling thread finds them and hands
    // out each at once, so that the other threads check while it walks on.
    bool noted = cut.noted();
    std::vector<T*>& starts = cut.starts();
    if (!noted) starts.assign(chunks, nullptr);
    found.resize(chunks);
    std::atomic<std::size_t> known{noted ? chunks : 0};  // chunks whose start is set
    std::atomic<std::size_t> next{0};                    // the next chunk to check
    std::mutex failed;
    std::exception_ptr error;
    auto work = [&] {
        try {
            for (std::size_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
                for (std::size_t k; (k = known.load(std::memory_order_acquire)) <= c;) known.wait(k);
                check(starts[c], chunk, found[c]);
            }
        } catch (...) {
            std::lock_guard lock(failed);
            if (!error) error = std::current_exception();
            next.store(chunks, std::memory_order_relaxed);
        }
    };
    {
        std::vector<std::jthread> pool;
        std::size_t helpers = std::min<std::size_t>(cut.threads(), chunks) - 1;
        try {
            while (pool.size() < helpers) pool.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads than asked for: those running take every chunk.
        }
        if (!noted) {
            std::size_t c = 0, left = 0;
            for (T* rec = list.head(); rec && c < chunks; rec = rec->links.next) {
                if (left-- > 0) continue;
                starts[c++] = rec;
                left = chunk - 1;
                known.store(c, std::memory_order_release);
                known.notify_all();
            }
            known.store(chunks, std::memory_order_release);  // a list shorter than its count: empty chunks
            known.notify_all();
        }
        work();
    }
    if (error) std::rethrow_exception(error);
    return found;
}

/// check_in_chunks, cutting the list as `workers` say.
template <class Found, class T, class Check>
std::vector<std::vector<Found>> check_in_chunks(const RecordList<T>& list, const WalkWorkers& workers,
                                                const Check& check) {
    ListChunks<T> cut(list, workers);
    return check_in_chunks<Found>(list, cut, check);
}
