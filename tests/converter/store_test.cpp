/*
 * Checks the in-memory store that the readers fill, and the text helpers it rests on. Nicknames,
 * groups and channels live in one global store: records go in at the head, are looked up without
 * regard to ASCII case, and are tied to groups by a numeric id, where 0 means no group. The store
 * tests run in a fixture that empties this shared state, while the tests of lists, strings, level
 * conversion and path building need no store. Many cases sit at the edge of a size limit, where
 * cutting, padding or a change of storage sets in.
 */
#include <gtest/gtest.h>

#include <string>

#include "converter/store.hpp"
#include "converter/text.hpp"

namespace {

// The store is global, so it is emptied before each test and again afterwards; otherwise records
// of one test would shadow those of the next.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { store_reset(); }
    void TearDown() override { store_reset(); }
};

// The id must be computed from the 255 characters that are kept. The hash of the full 300 differs,
// and an id made from it could not be worked out again from the stored name.
TEST_F(StoreTest, LongNameIsCutTo255AndTheIdComesFromTheStoredName) {
    std::string name(300, 'x');
    NickGroupInfo* ng = nullptr;
    NickInfo* ni = nick_create(name, ng);
    ASSERT_NE(ng, nullptr);
    EXPECT_EQ(ni->nick.size(), 255u);
    EXPECT_EQ(ng->id, nickgroup_seed_id(std::string(255, 'x')));
    EXPECT_NE(ng->id, nickgroup_seed_id(name));
    ASSERT_EQ(ng->nicks.size(), 1u);
    EXPECT_EQ(ng->nicks[0].view(), ni->nick.view());
    EXPECT_EQ(ni->nickgroup, ng->id);
}

// Each character is XORed in five bits further left than the one before, starting again at bit 0
// with the seventh.
TEST_F(StoreTest, SeedHashXorsShiftedCharacters) {
    struct Case {
        std::string name;
        std::uint32_t id;
    };
    // For "ab", 98 << 5 is 3136, and 3136 ^ 97 is 3105. In the row of seven letters the last 97
    // lands on the first and cancels it. The byte 0xE9 is 233 - 256 = -23 as a signed char.
    const Case cases[] = {
        {"a", 97},
        {"ab", 97 ^ (98u << 5)},  // 3105
        {"", 1},                  // a zero hash becomes 1
        {"aaaaaaa", 97 ^ (97u << 5) ^ (97u << 10) ^ (97u << 15) ^ (97u << 20) ^ (97u << 25) ^ 97},
        // A byte from 0x80 up is taken as a negative signed char.
        {"\xE9", static_cast<std::uint32_t>(-23)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nickgroup_seed_id(c.name), c.id) << "name '" << c.name << "'";
    }
    EXPECT_EQ(nickgroup_seed_id("ab"), 3105u);
}

// Both groups hash to the same seed id, so the second one has to move to a free id other than 0.
// Both must then be found under their own ids.
TEST_F(StoreTest, GroupDefaultsAndSecondGroupOfSameSpellingGetsAnotherId) {
    NickGroupInfo* first = nullptr;
    NickGroupInfo* second = nullptr;
    nick_create("alice", first);
    nick_create("alice", second);
    EXPECT_EQ(first->id, nickgroup_seed_id("alice"));
    EXPECT_NE(second->id, first->id);
    EXPECT_NE(second->id, 0u);
    EXPECT_EQ(nickgroup_find(first->id), first);
    EXPECT_EQ(nickgroup_find(second->id), second);
    EXPECT_EQ(first->memos.memomax, MEMOMAX_DEFAULT);
    EXPECT_EQ(first->channelmax, CHANMAX_DEFAULT);
    EXPECT_EQ(first->language, LANG_DEFAULT);
    EXPECT_EQ(first->timezone, TIMEZONE_DEFAULT);
    EXPECT_EQ(first->mainnick, 0);
    EXPECT_EQ(first->os_priv, 0);
}

TEST_F(StoreTest, NicknameWithoutGroupHasGroupZero) {
    // Called without a group argument, nick_create makes the nickname alone; the reader or test
    // has to attach a group itself.
    NickInfo* ni = nick_create("bob");
    EXPECT_EQ(ni->nickgroup, 0u);
    EXPECT_TRUE(store().groups.empty());
}

// Even if a group with id 0 is in the list, looking for 0 must fail, because a nickname without a
// group carries that value.
TEST_F(StoreTest, GroupIdZeroIsNeverFound) {
    store().groups.push_front(std::make_unique<NickGroupInfo>());  // carries id 0
    NickGroupInfo* ng = nullptr;
    nick_create("x", ng);
    EXPECT_EQ(nickgroup_find(0), nullptr);
}

// Spellings that differ in case share one key, and the newest record hides the older ones.
// Removing it brings the older one back into view.
TEST_F(StoreTest, LookupsAreCaseInsensitiveAndFindTheNewestLinkedRecord) {
    NickInfo* older = nick_create("Alice");
    NickInfo* newer = nick_create("ALICE");
    nick_create("bob");
    EXPECT_EQ(nick_find("alice"), newer);
    nick_remove(newer);
    EXPECT_EQ(nick_find("alice"), older);
    nick_remove(older);
    EXPECT_EQ(nick_find("alice"), nullptr);
    EXPECT_NE(nick_find("BOB"), nullptr);
    // A longer name never matches a stored (cut) one.
    nick_create(std::string(300, 'n'));
    EXPECT_EQ(nick_find(std::string(300, 'n')), nullptr);
    EXPECT_NE(nick_find(std::string(255, 'N')), nullptr);
}

// Three records share a key. Taking out the middle one must leave both the visible newest and the
// hidden oldest reachable, which a lookup holding a single record per key could not do.
TEST_F(StoreTest, RemovingAShadowedRecordKeepsTheOthersOfItsKeyInOrder) {
    NickInfo* oldest = nick_create("dave");
    NickInfo* middle = nick_create("Dave");
    NickInfo* newest = nick_create("DAVE");
    nick_remove(middle);
    EXPECT_EQ(nick_find("dave"), newest);
    nick_remove(newest);
    EXPECT_EQ(nick_find("dave"), oldest);
    nick_remove(newest);  // out of the list already: nothing changes
    EXPECT_EQ(nick_find("dave"), oldest);
    NickInfo* again = nick_create("dAVE");
    EXPECT_EQ(nick_find("dave"), again);
    nick_remove(again);
    nick_remove(oldest);
    EXPECT_EQ(nick_find("dave"), nullptr);
    EXPECT_TRUE(store().nicks.empty());
}

TEST_F(StoreTest, StoredTextReadsBackWholeAtEveryLength) {
    // The length goes in front of the characters in seven-bit steps: the
    // lengths around each step read back as well as the short ones.
    for (std::size_t n : {0u, 1u, 127u, 128u, 255u, 16383u, 16384u, 70000u}) {
        SCOPED_TRACE(n);
        std::string s(n, 'x');
        // The repeating alphabet makes a text that starts at the wrong byte differ from the
        // original, which a row of equal letters would hide.
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
        StoredText t(s);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(*t, s);
        EXPECT_EQ(t.size(), n);
        EXPECT_EQ(std::string(t.c_str()), s);
        Password p;
        password_copy_bytes(p, s.data(), s.size());
        // A password holds at most 256 bytes, so longer input is cut there, while shorter input
        // reads back whole.
        EXPECT_EQ(p.bytes(), s.substr(0, 256));
    }
    StoredText none;
    StoredText empty("");
    EXPECT_FALSE(none.has_value());
    EXPECT_TRUE(empty.has_value());
    // An absent text and an empty one are different values: value_or replaces the first and leaves
    // the second alone.
    EXPECT_FALSE(none == empty);
    EXPECT_EQ(empty.value_or("other"), "");
    EXPECT_EQ(none.value_or("other"), "other");
}

TEST(SlimList, BehavesAsTheVectorItStandsFor) {
    SlimList<StoredText> list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
    list.push_back(StoredText("a"));
    // The argument refers into the list's own block. When the list grows, the value must be copied
    // before the old block goes, or the new element would be read from released memory.
    for (int i = 0; i < 20; ++i) list.push_back(list[0]);  // its own value, while the block moves
    ASSERT_EQ(list.size(), 21u);
    for (const StoredText& t : list) EXPECT_EQ(t, "a");
    list[3] = "d";
    SlimList<StoredText> copy = list;
    // Leaves the elements 0 to 3. The copy made before must keep its 21 elements, so the two may
    // not share a block that changes.
    list.erase(list.begin() + 4, list.end());
    EXPECT_EQ(list, (std::vector<std::string>{"a", "a", "a", "d"}));
    EXPECT_EQ(copy.size(), 21u);
    EXPECT_EQ(copy[3], "d");
    EXPECT_THROW(list.at(4), std::out_of_range);
    list.clear();
    // clear() gives the block back as well, unlike std::vector, which keeps its capacity.
    EXPECT_EQ(list.capacity(), 0u);
    // Taken from a vector it is made to size.
    std::vector<Memo> memos(3);
    memos[2].number = 7;
    SlimList<Memo> box;
    box = std::move(memos);
    EXPECT_EQ(box.size(), 3u);
    EXPECT_EQ(box.capacity(), 3u);
    EXPECT_EQ(box.back().number, 7u);
    // Growing keeps the old elements and sets the new ones to their default, hence number 0 at
    // index 4 and still 7 at index 2.
    box.resize(5);
    EXPECT_EQ(box[4].number, 0u);
    EXPECT_EQ(box[2].number, 7u);
}

// Just the ASCII letters fold: "caf" matches "CAF", but the bytes 0xE9 and 0xC9 stay different
// even though they are the two cases of one Latin-1 letter.
TEST_F(StoreTest, AccentedLettersDoNotFold) {
    nick_create("caf\xE9");
    EXPECT_NE(nick_find("CAF\xE9"), nullptr);
    EXPECT_EQ(nick_find("CAF\xC9"), nullptr);
}

// channel_create hands out a record that the caller owns and the store does not know yet.
// channel_add takes over the ownership and returns the pointer to use from then on.
TEST_F(StoreTest, ChannelsAreFoundOnlyOnceAdded) {
    auto owned = channel_create("#Chan");
    EXPECT_EQ(owned->memos.memomax, MEMOMAX_DEFAULT);
    EXPECT_EQ(channel_find("#chan"), nullptr);
    ChannelInfo* ci = channel_add(std::move(owned));
    EXPECT_EQ(channel_find("#CHAN"), ci);
    channel_remove(ci);
    EXPECT_EQ(channel_find("#chan"), nullptr);
    EXPECT_TRUE(store().channels.empty());
}

TEST_F(StoreTest, RemovedGroupIsNotFound) {
    NickGroupInfo* ng = nullptr;
    nick_create("carol", ng);
    // The id is saved first, since the group may not be read after its removal.
    std::uint32_t id = ng->id;
    nickgroup_remove(ng);
    EXPECT_EQ(nickgroup_find(id), nullptr);
    EXPECT_EQ(nickgroup_of_nick("carol"), nullptr);
}

// The walk keeps its position in the store, between first() and next(). Removing the record just
// returned must not break the way to the following one: d, c, b, a are all seen although c and b
// are removed on the way.
TEST_F(StoreTest, WalkSurvivesUnlinkingTheRecordJustReturned) {
    for (const char* n : {"a", "b", "c", "d"}) nick_create(n);
    std::string seen;
    for (NickInfo* ni = store().nicks.first(); ni; ni = store().nicks.next()) {
        seen += ni->nick.str();
        if (ni->nick == "c" || ni->nick == "b") nick_remove(ni);
    }
    EXPECT_EQ(seen, "dcba");  // head insertion: newest first
    std::string left;
    for (const NickInfo& ni : store().nicks) left += ni.nick.str();
    EXPECT_EQ(left, "da");
    EXPECT_EQ(store().nicks.size(), 2u);
}

// Here the record that would come next is removed while c is current. The walk has to go on to a
// and must not return the removed b.
TEST_F(StoreTest, WalkSurvivesUnlinkingTheNextRecord) {
    for (const char* n : {"a", "b", "c"}) nick_create(n);
    std::string seen;
    for (NickInfo* ni = store().nicks.first(); ni; ni = store().nicks.next()) {
        seen += ni->nick.str();
        if (ni->nick == "c") nick_remove(nick_find("b"));
    }
    EXPECT_EQ(seen, "ca");
}

// A lower privilege given later leaves the higher one in place, so the order in which admins and
// operators are read does not matter. An unknown or null name is ignored.
TEST_F(StoreTest, RaiseOsPrivOnlyRaises) {
    NickGroupInfo* ng = nullptr;
    nick_create("oper", ng);
    raise_os_priv("OPER", OS_PRIV_SERVICES_ADMIN);
    EXPECT_EQ(ng->os_priv, OS_PRIV_SERVICES_ADMIN);
    raise_os_priv("oper", OS_PRIV_SERVICES_OPER);
    EXPECT_EQ(ng->os_priv, OS_PRIV_SERVICES_ADMIN);
    raise_os_priv("nobody", OS_PRIV_SERVICES_ADMIN);  // unknown: nothing happens
    raise_os_priv(nullptr, OS_PRIV_SERVICES_ADMIN);
}

TEST(LevelConvert, MapsOntoTheAccessScale) {
    struct Case {
        std::int16_t in, out;
    };
    // The rows fit a scale that flattens: ten per level up to 25, then two per level up to 50 (26
    // gives 252), two fifths up to 100, a fifth up to 1000, a tenth up to 2000 and a twentieth
    // above. So 32767 gives 600 + 30767 / 20 = 2138, rounded down. Negative levels mirror this.
    const Case cases[] = {
        {0, 0},       {3, 30},      {4, 40},      {5, 50},       {10, 100},   {25, 250},
        {26, 252},    {50, 300},    {51, 300},    {100, 320},    {101, 320},  {1000, 500},
        {1001, 500},  {2000, 600},  {2001, 600},  {9999, 999},   {10000, 1000}, {32767, 2138},
        {-5, -50},    {-26, -252},  {-32768, -2138}, {-1, -10},
    };
    for (const Case& c : cases) EXPECT_EQ(level_convert(c.in), c.out) << "level " << c.in;
    // The mapping never decreases.
    for (int x = -32768; x < 32767; ++x) {
        ASSERT_LE(level_convert(static_cast<std::int16_t>(x)),
                  level_convert(static_cast<std::int16_t>(x + 1)))
            << x;
    }
}

TEST(IrcStricmp, ComparesThroughTheCLocaleLowerCase) {
    struct Case {
        const char *a, *b;
        int result;
    };
    // The result is exactly -1, 0 or 1, not just a sign, and a shorter text sorts before a longer
    // one that starts with it.
    const Case cases[] = {
        {"Alice", "aLICE", 0}, {"abc", "abd", -1}, {"abd", "abc", 1}, {"abc", "ab", 1},
        {"ab", "abc", -1},     {"", "", 0},        {"[x]", "{x}", -1},  // no RFC 1459 folding here
        {"\xE9", "\xC9", 1},   {"Z", "a", 1},  // Z folds to z, which is above a
    };
    for (const Case& c : cases) {
        EXPECT_EQ(irc_stricmp(c.a, c.b), c.result) << c.a << " vs " << c.b;
    }
}

TEST(SplitField, BehavesLikeStrtokWithOneState) {
    // The line is a writable array because splitting works in place. The two blanks after "NI"
    // count as one separator, and once the end is reached each further call gives null.
    char line[] = "NI  first second\r\n";
    EXPECT_STREQ(split_field(line, " \r\n"), "NI");
    EXPECT_STREQ(split_field(nullptr, " \r\n"), "first");
    EXPECT_STREQ(split_field(nullptr, " \r\n"), "second");
    EXPECT_EQ(split_field(nullptr, " \r\n"), nullptr);
    EXPECT_EQ(split_field(nullptr, " \r\n"), nullptr);

    // A rest-of-line field keeps its blanks.
    char other[] = "TP #chan some topic text\n";
    EXPECT_STREQ(split_field(other, " \r\n"), "TP");
    EXPECT_STREQ(split_field(nullptr, " \r\n"), "#chan");
    // Leaving the blank out of the separators for this one call returns the rest of the line as a
    // single field.
    EXPECT_STREQ(split_field(nullptr, "\r\n"), "some topic text");

    char blanks[] = "   ";
    EXPECT_EQ(split_field(blanks, " "), nullptr);
}

TEST(SourcePath, JoinsAndCutsToThePathBuffer) {
    EXPECT_EQ(source_path("/data", "nick.db"), "/data/nick.db");
    // 1020 characters and the eight of "/nick.db" make 1028. The path is cut to 1023, which leaves
    // "/ni" of the file name.
    std::string dir(1020, 'd');
    std::string p = source_path(dir, "nick.db");
    EXPECT_EQ(p.size(), 1023u);
    EXPECT_EQ(p.substr(1020), "/ni");
}

TEST(BoundedText, KeepsAtMostNMinusOneCharactersUpToANul) {
    BoundedText<4> t("abcdef");
    EXPECT_EQ(t.view(), "abc");
    // The explicit length 4 passes the NUL and the letters behind it; the text must end at the NUL
    // all the same.
    t = std::string_view("x\0yz", 4);
    EXPECT_EQ(t.view(), "x");
    BoundedText<1> none("abc");
    EXPECT_TRUE(none.empty());
    // Names up to 15 characters are held in the handle, longer ones apart:
    // both read back whole, NUL-terminated, and survive copies.
    for (std::size_t n : {0u, 1u, 14u, 15u, 16u, 40u, 255u, 300u}) {
        SCOPED_TRACE(n);
        std::string name(n, 'n');
        for (std::size_t i = 0; i < n; ++i) name[i] = static_cast<char>('a' + i % 26);
        BoundedText<256> b(name);
        std::string kept = name.substr(0, 255);
        EXPECT_EQ(b.view(), kept);
        EXPECT_EQ(b.size(), kept.size());
        EXPECT_EQ(b.empty(), kept.empty());
        EXPECT_EQ(std::string(b.c_str()), kept);
        BoundedText<256> copy = b;
        // Overwriting the original must leave the copy as it was, also for long names that are
        // held outside the handle.
        b = "other";
        EXPECT_EQ(copy.view(), kept);
        EXPECT_EQ(b.view(), "other");
    }
}

TEST(Password, TextCopyIsBoundedAndZeroPadded) {
    Password p;
    // Fills all 256 bytes with 0xFF first, so that any byte a later, shorter copy fails to clear
    // is seen. Raw copies may use the last byte, while text copies keep it zero: 300 letters leave
    // a letter at 254 and 0 at 255.
    password_copy_bytes(p, std::string(256, '\xFF').data(), 256);
    EXPECT_EQ(p[255], 0xFF);
    password_copy(p, std::string(300, 'p'));
    EXPECT_EQ(p[254], 'p');
    EXPECT_EQ(p[255], 0);
    password_copy(p, "abc");
    EXPECT_EQ(p[2], 'c');
    EXPECT_EQ(p[3], 0);
    EXPECT_EQ(p[200], 0);
    EXPECT_EQ(p.bytes(), "abc");
    // Raw bytes keep an inner NUL; the padding after them reads as zeros.
    password_copy_bytes(p, "ab\0c\0\0", 6);
    EXPECT_EQ(p.bytes(), std::string("ab\0c", 4));
    EXPECT_EQ(p[3], 'c');
    EXPECT_EQ(p[4], 0);
    password_copy_bytes(p, std::string(300, 'q').data(), 300);
    EXPECT_EQ(p.bytes(), std::string(256, 'q'));
}

}  // namespace
