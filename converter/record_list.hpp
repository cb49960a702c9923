// A head-inserted, doubly linked list of records with one walking cursor.
// The list owns every record ever put into it; unlinking only makes a record
// unreachable, so pointers held elsewhere stay valid until the store goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "converter/fresh_blocks.hpp"

template <class T>
class RecordList {
public:
    /// Puts rec at the head of the list and returns it.
    T* push_front(std::unique_ptr<T> rec) {
        T* p = rec.get();
        newest_ = number(owned_.size(), 1);
        owned_.push_back(std::move(rec));
        return link_front(p);
    }

    /// A new default record at the head of the list. Records made here come
    /// from blocks of many, which saves a heap block and a pointer apiece.
    T* emplace_front() {
        if (block_used_ == BLOCK) {
            blocks_.emplace_back();
            block_used_ = 0;
        }
        newest_ = number((blocks_.size() - 1) * BLOCK + block_used_, 0);
        return link_front(&blocks_.back().records[block_used_++]);
    }

    /// The number of the record put in last: with `at`, a lookup index holds
    /// four bytes for a record instead of a pointer.
    std::uint32_t newest_number() const { return newest_; }
    /// The record of a number that newest_number gave.
    T* at(std::uint32_t n) const {
        std::size_t i = n >> 1;
        return (n & 1) ? owned_[i].get() : &blocks_[i / BLOCK].records[i % BLOCK];
    }

    /// Takes rec out of the list. A walk in progress carries on unharmed.
    void unlink(T* rec) {
        if (!holds(rec)) return;
        if (cursor_ == rec) cursor_ = rec->links.next;
        if (rec->links.prev) {
            rec->links.prev->links.next = rec->links.next;
        } else {
            head_ = rec->links.next;
        }
        if (rec->links.next) rec->links.next->links.prev = rec->links.prev;
        rec->links.prev = rec->links.next = nullptr;
        --size_;
    }

    /// Whether rec is in the list now: only the head lacks a predecessor,
    /// and a record out of the list has neither neighbour.
    bool holds(const T* rec) const { return rec->links.prev != nullptr || rec == head_; }

    /// Starts a walk at the head and returns its first record.
    T* first() {
        cursor_ = head_;
        return next();
    }

    /// The record under the cursor (none at the end); the cursor has moved
    /// past it on return, so the caller may unlink it.
    T* next() {
        T* p = cursor_;
        if (p) cursor_ = p->links.next;
        return p;
    }

    T* head() const { return head_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    void clear() {
        owned_.clear();
        blocks_.clear();
        block_used_ = BLOCK;
        newest_ = 0;
        head_ = cursor_ = nullptr;
        size_ = 0;
    }

    /// Plain forward iteration for readers of the list (the writer); it does
    /// not touch the cursor, and the current record must not be unlinked.
    struct iterator {
        T* p;
        T& operator*() const { return *p; }
        T* operator->() const { return p; }
        iterator& operator++() {
            p = p->links.next;
            return *this;
        }
        bool operator==(const iterator&) const = default;
    };
    iterator begin() const { return {head_}; }
    iterator end() const { return {nullptr}; }

private:
    static constexpr std::size_t BLOCK = 1024;

    // Records made in blocks have even numbers, records handed in odd ones.
    static std::uint32_t number(std::size_t i, std::uint32_t kind) {
        if (i >= (std::size_t{1} << 31)) throw std::length_error("RecordList: too many records");
        return static_cast<std::uint32_t>(i << 1) | kind;
    }

    T* link_front(T* p) {
        p->links.prev = nullptr;
        p->links.next = head_;
        if (head_) head_->links.prev = p;
        head_ = p;
        ++size_;
        return p;
    }

    // BLOCK default records in memory from take_block, so that its pages
    // can come ready made.
    struct Block {
        std::unique_ptr<char[]> memory = take_block(BLOCK * sizeof(T));
        T* records = nullptr;
        Block() {
            static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
            for (std::size_t i = 0; i < BLOCK; ++i) ::new (memory.get() + i * sizeof(T)) T();
            records = std::launder(reinterpret_cast<T*>(memory.get()));
        }
        Block(Block&& other) noexcept : memory(std::move(other.memory)), records(std::exchange(other.records, nullptr)) {}
        Block& operator=(Block&&) = delete;
        ~Block() {
            if (records) std::destroy_n(records, BLOCK);
        }
    };

    std::vector<std::unique_ptr<T>> owned_;
    std::vector<Block> blocks_;
    std::size_t block_used_ = BLOCK;
    std::uint32_t newest_ = 0;
    T* head_ = nullptr;
    T* cursor_ = nullptr;
    std::size_t size_ = 0;
};
