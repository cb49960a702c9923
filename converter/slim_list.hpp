// A list of plain values inside a record (access masks, memos, a group's
// nicknames): one pointer to a heap block that holds the count, the room
// and the values, and no block at all while the list is empty. Most lists
// of most records are empty or short, and a std::vector costs three
// pointers in every record whether it holds anything or not. It reads like
// the std::vector the readers fill, and takes one on assignment.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
class SlimList {
    // The values are moved between blocks byte for byte and never destroyed.
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    SlimList() = default;
    SlimList(std::initializer_list<T> values) { append(values.begin(), values.size()); }
    SlimList(const std::vector<T>& values) { append(values.data(), values.size()); }  // NOLINT: as a vector
    SlimList(const SlimList& other) { append(other.data(), other.size()); }
    SlimList(SlimList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SlimList& operator=(const SlimList& other) {
        if (this != &other) {
            clear();
            append(other.data(), other.size());
        }
        return *this;
    }
    SlimList& operator=(SlimList&& other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    SlimList& operator=(std::initializer_list<T> values) {
        clear();
        append(values.begin(), values.size());
        return *this;
    }
    SlimList& operator=(const std::vector<T>& values) {
        clear();
        append(values.data(), values.size());
        return *this;
    }
    ~SlimList() { release(); }

    std::size_t size() const { return block_ ? block_->size : 0; }
    bool empty() const { return size() == 0; }
    std::size_t capacity() const { return block_ ? block_->room : 0; }

    T* data() { return block_ ? block_->values() : nullptr; }
    const T* data() const { return block_ ? block_->values() : nullptr; }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }

    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T& at(std::size_t i) {
        if (i >= size()) throw std::out_of_range("SlimList::at");
        return data()[i];
    }
    const T& at(std::size_t i) const {
        if (i >= size()) throw std::out_of_range("SlimList::at");
        return data()[i];
    }
    T& front() { return data()[0]; }
    const T& front() const { return data()[0]; }
    T& back() { return data()[size() - 1]; }
    const T& back() const { return data()[size() - 1]; }

    /// Room for `n` values in all, made exactly.
    void reserve(std::size_t n) {
        if (n > capacity()) regrow(n);
    }
    void push_back(const T& value) {
        T copy = value;  // value may live in this list
        if (size() == capacity()) regrow(grown_room());
        data()[block_->size++] = copy;
    }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        push_back(T(std::forward<Args>(args)...));
        return back();
    }
    void pop_back() { --block_->size; }
    void resize(std::size_t n) {
        reserve(n);
        for (std::size_t i = size(); i < n; ++i) data()[i] = T{};
        if (block_) block_->size = static_cast<std::uint32_t>(n);
    }
    void assign(std::size_t n, const T& value) {
        clear();
        reserve(n);
        for (std::size_t i = 0; i < n; ++i) push_back(value);
    }
    /// Appends [first, last) at the end (the only place values are inserted).
    template <class It>
    void insert(const T* where, It first, It last) {
        if (where != end()) throw std::logic_error("SlimList::insert only appends");
        reserve(size() + static_cast<std::size_t>(std::distance(first, last)));
        for (; first != last; ++first) push_back(*first);
    }
    /// Removes [first, end()).
    void erase(const T* first, const T* last) {
        if (last != end()) throw std::logic_error("SlimList::erase only cuts the end");
        if (block_) block_->size = static_cast<std::uint32_t>(first - data());
    }
    /// Empties the list and gives its block back.
    void clear() { release(); }

    friend bool operator==(const SlimList& a, const SlimList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    struct Block {
        std::uint32_t size;
        std::uint32_t room;
        T* values() { return reinterpret_cast<T*>(reinterpret_cast<char*>(this) + HEADER); }
        const T* values() const {
            return reinterpret_cast<const T*>(reinterpret_cast<const char*>(this) + HEADER);
        }
    };
    static constexpr std::size_t HEADER =
        (sizeof(Block) + alignof(T) - 1) / alignof(T) * alignof(T);

    void append(const T* values, std::size_t n) {
        if (n == 0) return;
        reserve(size() + n);
        std::memcpy(static_cast<void*>(end()), values, n * sizeof(T));
        block_->size += static_cast<std::uint32_t>(n);
    }

    // Short lists (a group's few nicknames) grow one value at a time, so
    // that most end without spare room; longer ones double.
    std::size_t grown_room() const {
        std::size_t room = capacity();
        return room < SHORT ? room + 1 : room * 2;
    }
    static constexpr std::size_t SHORT = 4;

    void regrow(std::size_t room) {
        if (room > UINT32_MAX) throw std::length_error("SlimList");
        auto* grown = static_cast<Block*>(::operator new(HEADER + room * sizeof(T)));
        grown->size = static_cast<std::uint32_t>(size());
        grown->room = static_cast<std::uint32_t>(room);
        if (block_) std::memcpy(static_cast<void*>(grown->values()), block_->values(), size() * sizeof(T));
        release();
        block_ = grown;
    }

    void release() {
        ::operator delete(block_);
        block_ = nullptr;
    }

    Block* block_ = nullptr;
};
