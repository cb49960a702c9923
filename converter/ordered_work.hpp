// Work done by a few threads and taken back in the order it was handed out:
// the calling thread fills a slot, submits it, and later takes the oldest
// submitted slot once a worker has finished it. A fixed ring of slots
// bounds what is in flight; a slot and whatever it owns (its buffers) is
// reused from one piece of work to the next.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

template <class Slot>
class OrderedWork {
public:
    /// Up to `workers` threads run `work` on each submitted slot; as many as
    /// the system would start (see started).
    OrderedWork(unsigned workers, std::size_t slots, std::function<void(Slot&)> work)
        : work_(std::move(work)), slots_(slots < 1 ? 1 : slots), failures_(slots_.size()) {
        try {
            threads_.reserve(workers);
            for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { run(); });
        } catch (const std::exception&) {
            // Fewer threads only make the work slower; none, and the caller
            // must do it itself.
        }
    }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    /// How many worker threads run; with none, nothing submitted is done.
    std::size_t started() const { return threads_.size(); }

    /// Stops the workers once they have finished what they hold; what is
    /// submitted and not yet taken is dropped.
    ~OrderedWork() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_ready_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    /// A slot to fill and submit, or none while every slot is in flight.
    Slot* free_slot() { return submitted_ - taken_ < slots_.size() ? &slots_[submitted_ % slots_.size()] : nullptr; }

    /// Hands the slot that free_slot gave to the workers.
    void submit() {
        {
            std::lock_guard lock(mutex_);
            ++submitted_;
        }
        work_ready_.notify_one();
    }

    /// Whether anything submitted is still to be taken.
    bool pending() const { return taken_ < submitted_; }

    /// Waits for the oldest submitted slot (there must be one) and returns
    /// it finished; a failure of its work is thrown here.
    Slot& oldest() {
        std::size_t i = taken_ % slots_.size();
        {
            std::unique_lock lock(mutex_);
            slot_done_.wait(lock, [&] { return done_[i] != 0; });
        }
        if (failures_[i]) std::rethrow_exception(std::exchange(failures_[i], nullptr));
        return slots_[i];
    }

    /// Gives the slot that oldest returned back for reuse.
    void release_oldest() {
        std::lock_guard lock(mutex_);
        done_[taken_ % slots_.size()] = 0;
        ++taken_;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_ready_.wait(lock, [&] { return stopping_ || started_ < submitted_; });
            if (stopping_) return;
            std::size_t i = started_++ % slots_.size();
            lock.unlock();
            try {
                work_(slots_[i]);
            } catch (...) {
                failures_[i] = std::current_exception();
            }
            lock.lock();
            done_[i] = 1;
            // Only the oldest slot is waited for.
            if (i == taken_ % slots_.size()) slot_done_.notify_one();
        }
    }

    std::function<void(Slot&)> work_;
    std::vector<Slot> slots_;
    std::vector<std::exception_ptr> failures_;
    std::vector<char> done_ = std::vector<char>(slots_.size(), 0);  // under mutex_

    // Counts of slots ever submitted, taken back and started; slot n lives
    // at n % slots_.size().
    std::size_t submitted_ = 0;  // written by the caller only, under mutex_
    std::size_t taken_ = 0;      // likewise; read by the workers under mutex_
    std::size_t started_ = 0;    // under mutex_
    bool stopping_ = false;      // under mutex_

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable slot_done_;
    std::vector<std::thread> threads_;
};
