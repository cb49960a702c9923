#include "converter/fresh_blocks.hpp"

#include <algorithm>

#include "converter/usable_cpus.hpp"

namespace {

// The live supply, if any (the driver keeps one while loading).
FreshBlocks* active = nullptr;

constexpr std::size_t PAGE = 4096;

}  // namespace

std::unique_ptr<char[]> take_block(std::size_t bytes) {
    if (active) return active->take(bytes);
    return std::make_unique_for_overwrite<char[]>(bytes);
}

FreshBlocks::FreshBlocks() {
    // On one CPU the thread would only take turns with the loading.
    if (usable_cpus() < 2) return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::exception&) {
        // No thread: blocks are made as they are asked for.
        return;
    }
    active = this;
}

FreshBlocks::~FreshBlocks() {
    if (active == this) active = nullptr;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wanted_more_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::unique_ptr<char[]> FreshBlocks::take(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    auto ready = std::find_if(ready_.begin(), ready_.end(), [&](const Ready& r) { return r.bytes == bytes; });
    std::unique_ptr<char[]> block;
    if (ready != ready_.end()) {
        block = std::move(ready->block);
        ready_.erase(ready);
    }
    // The next block of this size is made ready meanwhile, unless it is
    // under way already.
    if (std::find(wanted_.begin(), wanted_.end(), bytes) == wanted_.end()) {
        wanted_.push_back(bytes);
        wanted_more_.notify_one();
    }
    lock.unlock();
    return block ? std::move(block) : std::make_unique_for_overwrite<char[]>(bytes);
}

void FreshBlocks::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wanted_more_.wait(lock, [&] { return stopping_ || !wanted_.empty(); });
        if (stopping_) return;
        std::size_t bytes = wanted_.front();
        lock.unlock();
        auto block = std::make_unique_for_overwrite<char[]>(bytes);
        // One write a page makes the kernel give each page now, here.
        for (std::size_t i = 0; i < bytes; i += PAGE) block[i] = 0;
        lock.lock();
        wanted_.erase(wanted_.begin());
        ready_.push_back({bytes, std::move(block)});
    }
}
