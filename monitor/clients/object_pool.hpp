// A free-list allocator for the many small, equally sized records of the
// client tables. Released objects are kept for reuse, so a network that
// churns clients does not churn the C library's heap; slabs go back only
// when the whole pool is reset. Under AddressSanitizer released objects
// are poisoned, so a use after release is still caught.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define NOCTUA_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NOCTUA_POOL_ASAN 1
#endif
#endif
#ifdef NOCTUA_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define NOCTUA_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define NOCTUA_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define NOCTUA_POOL_POISON(p, n) ((void)(p), (void)(n))
#define NOCTUA_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

template <class T>
class object_pool {
    static_assert(std::is_trivially_destructible_v<T>, "pooled objects are dropped without destruction");

public:
    object_pool() = default;
    object_pool(const object_pool&) = delete;
    object_pool& operator=(const object_pool&) = delete;

    /// A value-initialised object; a fresh slab is taken when none is free.
    T* make() {
        if (!free_) add_slab();
        slot* s = free_;
        NOCTUA_POOL_UNPOISON(s, sizeof(slot));
        free_ = s->next;
        ++in_use_;
        return new (static_cast<void*>(s)) T{};
    }

    /// Returns `object` (from `make`) for reuse.
    void release(T* object) {
        slot* s = reinterpret_cast<slot*>(object);
        s->next = free_;
        free_ = s;
        --in_use_;
        NOCTUA_POOL_POISON(s, sizeof(slot));
    }

    /// Drops every slab; all objects from this pool become invalid.
    void reset() {
        for (auto& slab : slabs_) NOCTUA_POOL_UNPOISON(slab.get(), sizeof(slot) * SLAB_OBJECTS);
        slabs_.clear();
        free_ = nullptr;
        in_use_ = 0;
    }

    ~object_pool() { reset(); }

    /// Objects handed out and not released.
    std::size_t in_use() const { return in_use_; }

private:
    union slot {
        slot* next;
        alignas(T) unsigned char storage[sizeof(T)];
    };
    /// Slabs of 2 MiB, aligned so that the kernel may back each with one
    /// huge page: a large network's records then cost far fewer TLB misses.
    static constexpr std::size_t SLAB_BYTES = std::size_t{2} << 20;
    static constexpr std::size_t SLAB_OBJECTS = SLAB_BYTES / sizeof(slot);

    struct slab_deleter {
        void operator()(slot* p) const { ::operator delete(p, std::align_val_t{SLAB_BYTES}); }
    };

    void add_slab() {
        void* raw = ::operator new(SLAB_BYTES, std::align_val_t{SLAB_BYTES});
        ::madvise(raw, SLAB_BYTES, MADV_HUGEPAGE);  // a hint; refusal changes nothing
        slot* slab = static_cast<slot*>(raw);
        slabs_.emplace_back(slab);
        for (std::size_t i = SLAB_OBJECTS; i-- > 0;) {
            new (&slab[i]) slot;
            slab[i].next = free_;
            free_ = &slab[i];
        }
        NOCTUA_POOL_POISON(slab, sizeof(slot) * SLAB_OBJECTS);
    }

    std::vector<std::unique_ptr<slot, slab_deleter>> slabs_;
    slot* free_ = nullptr;
    std::size_t in_use_ = 0;
};
