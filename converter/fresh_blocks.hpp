// Large blocks of memory for the store, handed out with their pages already
// made. The first write to each page of fresh memory costs a fault in the
// kernel, and at a million records those faults are a good part of loading;
// while a `FreshBlocks` is alive, a thread of its own makes the next block
// of each size ready (touching its pages) while the last one is filled.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/// A block of `bytes` for the store, uninitialised: a ready one of that
/// size when a FreshBlocks is alive and has one, else a new one.
std::unique_ptr<char[]> take_block(std::size_t bytes);

class FreshBlocks {
public:
    /// Makes blocks ready until destroyed; take_block draws on it meanwhile.
    /// Only one may be alive at a time.
    FreshBlocks();
    ~FreshBlocks();
    FreshBlocks(const FreshBlocks&) = delete;
    FreshBlocks& operator=(const FreshBlocks&) = delete;

    std::unique_ptr<char[]> take(std::size_t bytes);

private:
    struct Ready {
        std::size_t bytes;
        std::unique_ptr<char[]> block;
    };

    void run();

    std::mutex mutex_;
    std::condition_variable wanted_more_;
    std::vector<std::size_t> wanted_;  // sizes to make ready, under mutex_
    std::vector<Ready> ready_;         // under mutex_
    bool stopping_ = false;            // under mutex_
    std::thread thread_;
};
