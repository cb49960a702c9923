#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "converter/errors.hpp"
#include "tests/support/sanitizer.hpp"


namespace {

TEST(OutOfMemory, AnyFailedAllocationEndsWithStatusOne) {
#ifdef UNDER_ASAN
    GTEST_SKIP() << "the sanitizer's allocator reports huge requests itself";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Beyond any address space, so the request fails on every machine; the
    // standard library's own allocations go through the same handler.
    EXPECT_EXIT(
        {
            install_out_of_memory_handler();
            std::vector<char> v;
            v.reserve(static_cast<std::size_t>(3) << 46);
        },
        ::testing::ExitedWithCode(1), "^Out of memory\n$");
    EXPECT_EXIT(
        {
            install_out_of_memory_handler();
            std::string s;
            s.resize(static_cast<std::size_t>(3) << 46);
        },
        ::testing::ExitedWithCode(1), "^Out of memory\n$");
#endif
}

}  // namespace
