#include "converter/fresh_blocks.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "converter/store.hpp"

namespace {

TEST(FreshBlocks, BlocksOfEverySizeAreWholeAndApartWithOrWithoutTheSupply) {
    auto fill_and_check = [](std::size_t bytes, char mark) {
        std::unique_ptr<char[]> a = take_block(bytes);
        std::unique_ptr<char[]> b = take_block(bytes);
        ASSERT_NE(a.get(), b.get());
        std::memset(a.get(), mark, bytes);
        std::memset(b.get(), mark + 1, bytes);
        EXPECT_EQ(a[0], mark);
        EXPECT_EQ(a[bytes - 1], mark);
        EXPECT_EQ(b[bytes - 1], mark + 1);
    };
    fill_and_check(100, 'a');
    {
        FreshBlocks supply;
        // Asked for again and again, as the store does: the later ones come
        // ready made.
        for (int round = 0; round < 20; ++round) {
            fill_and_check(1 << 20, 'c');
            fill_and_check(81920, 'e');
            fill_and_check(4097, 'g');
        }
    }
    fill_and_check(1 << 20, 'i');
}

// Records are made in blocks from the supply, which are not cleared: every
// record must still start as a default one, and be found. (Under the address
// sanitizer new memory comes filled with a pattern, so a record left
// unmade shows.)
TEST(FreshBlocks, RecordsInSuppliedBlocksStartAsDefaultsAndAreFound) {
    store_reset();
    {
        FreshBlocks supply;
        for (int i = 0; i < 5000; ++i) {
            NickGroupInfo* ng = nullptr;
            NickInfo* ni = nick_create("n" + std::to_string(i), ng);
            ASSERT_TRUE(ni->last_usermask == std::nullopt);
            ASSERT_EQ(ni->status, 0);
            ASSERT_EQ(ni->time_registered, 0);
            ASSERT_TRUE(ng->nicks.size() == 1);
            ASSERT_TRUE(ng->access.empty());
            ASSERT_FALSE(ng->url);
            ASSERT_EQ(ng->os_priv, 0);
        }
    }
    for (int i = 0; i < 5000; i += 499) {
        NickInfo* ni = nick_find("N" + std::to_string(i));
        ASSERT_NE(ni, nullptr);
        EXPECT_EQ(ni->nick.view(), "n" + std::to_string(i));
        EXPECT_NE(nickgroup_find(ni->nickgroup), nullptr);
    }
    store_reset();
}

}  // namespace
