// ajoin.db: which records apply, automatic joins, authentication codes,
// ignore lists, the flat sequence and its version.
#include <gtest/gtest.h>

#include <cstdlib>

#include "converter/store.hpp"
#include "tests/converter/readers/trircd_fixtures.hpp"

namespace {

using namespace trircd_testing;

// Has to equal the number in the string that SetUp puts into the environment, since the tests
// compare authset with it.
constexpr Time NOW = 1200000000;

// Owner with a linked nickname, and one record for Owner.
TrircdData with_ajoin(const TrircdAjoin& a) {
    TrircdData d = minimal();
    d.nicks.push_back(linked_nick("OwnerAlt", "Owner"));
    d.ajoins.push_back(a);
    return d;
}

// Has something to show in each field the tests look at, including a null channel between two real
// ones. The authentication state keeps its default.
TrircdAjoin record(const char* nick) {
    TrircdAjoin a;
    a.nick = nick;
    a.channels = {"#one", std::nullopt, "#two"};
    a.authcode = 4242;
    a.ignores = {{1, "a!*@*"}, {1, "b!*@*"}};
    a.info = "info line";
    return a;
}

class TrircdAjoinFile : public testing::Test {
protected:
    // Fixes the time the loader takes as now. TearDown runs even when an ASSERT ends the test body
    // early, so the variable does not leak into other tests.
    void SetUp() override { setenv("CARRYOVER_NOW", "1200000000", 1); }
    void TearDown() override { unsetenv("CARRYOVER_NOW"); }
};

TEST_F(TrircdAjoinFile, RecordOfTheMainNicknameApplies) {
    // The name differs from the registered Owner in letter case and must still be found.
    TrircdAjoin a = record("OWNER");
    // The extra field, the unused number and the tail have to be read past: they cause no warning
    // and leave no trace in the group.
    a.extra = TrircdExtra{"field", "text"};
    a.unused = 99;
    a.tail = {1, 2, 3};
    LoadResult r = load(with_ajoin(a));
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "");
    NickGroupInfo* ng = nickgroup_of_nick("Owner");
    ASSERT_TRUE(ng);
    // A null channel keeps its place as an empty text.
    EXPECT_EQ(ng->ajoin, (std::vector<std::string>{"#one", "", "#two"}));
    EXPECT_EQ(ng->authcode, 4242);
    EXPECT_EQ(ng->authset, NOW);
    EXPECT_EQ(ng->ignore, (std::vector<std::string>{"a!*@*", "b!*@*"}));
    EXPECT_EQ(ng->info, "info line");
}

TEST_F(TrircdAjoinFile, RecordsThatDoNotApply) {
    for (const char* nick : {"OwnerAlt", "Nobody", ""}) {
        SCOPED_TRACE(nick);
        TrircdData d = with_ajoin(record(nick));
        d.ajoins.push_back(record("Owner"));  // read after the one that does not apply
        d.ajoins.back().info = "second";
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, "");
        NickGroupInfo* ng = nickgroup_of_nick("Owner");
        ASSERT_TRUE(ng);
        EXPECT_EQ(ng->info, "second");
    }
    // A linked nickname's record alone changes nothing.
    ASSERT_FALSE(load(with_ajoin(record("OwnerAlt"))).fatal);
    NickGroupInfo* ng = nickgroup_of_nick("Owner");
    EXPECT_TRUE(ng->ajoin.empty());
    EXPECT_EQ(ng->authset, 0);
    EXPECT_FALSE(ng->info);
}

TEST_F(TrircdAjoinFile, AuthenticationState) {
    // Either of the bits 0x0001 and 0x0002 clears the code. Other bits do not matter: 0xFFFC has
    // both of them off and keeps 4242.
    const std::pair<std::uint16_t, std::int32_t> cases[] = {
        {0x0000, 4242}, {0x0001, 0}, {0x0002, 0}, {0x0003, 0}, {0x0004, 4242}, {0xFFFC, 4242},
    };
    for (auto [state, code] : cases) {
        TrircdAjoin a = record("Owner");
        a.authstate = state;
        ASSERT_FALSE(load(with_ajoin(a)).fatal);
        NickGroupInfo* ng = nickgroup_of_nick("Owner");
        EXPECT_EQ(ng->authcode, code) << state;
        EXPECT_EQ(ng->authset, NOW) << state;  // set even when the code is cleared
    }
    TrircdAjoin zero = record("Owner");
    zero.authcode = 0;
    ASSERT_FALSE(load(with_ajoin(zero)).fatal);
    EXPECT_EQ(nickgroup_of_nick("Owner")->authset, NOW);
}

TEST_F(TrircdAjoinFile, IgnoreEntriesWithoutPresenceAreLeftOut) {
    TrircdAjoin a = record("Owner");
    // Any nonzero presence value counts, so 7 keeps its entry. The last entry is present but has
    // no text and becomes an empty string, which leaves three of the four.
    a.ignores = {{1, "first"}, {0, std::nullopt}, {7, "third"}, {1, std::nullopt}};
    ASSERT_FALSE(load(with_ajoin(a)).fatal);
    EXPECT_EQ(nickgroup_of_nick("Owner")->ignore, (std::vector<std::string>{"first", "third", ""}));
}

TEST_F(TrircdAjoinFile, FlatSequence) {
    TrircdData d = with_ajoin(record("Owner"));
    // The version word followed by exactly one record, from which the cases below are made by
    // appending or cutting.
    std::string whole = file_of(d, "ajoin.db");
    const std::string header = version_word(25);
    struct Case {
        const char* what;
        std::string content;
        std::string err;
        bool applied;
        std::optional<std::string> fatal;
    };
    // Simply ending after a complete record, or directly after the header, is the normal end. A
    // further byte that does not start a record only causes a warning, and what was read before it
    // stays applied. A record that breaks off is fatal.
    const Case cases[] = {
        {"no records", header, "", false, std::nullopt},
        {"one record", whole, "", true, std::nullopt},
        {"a zero byte after the record", whole + std::string(1, '\0'), "Warning: DIR/ajoin.db may be corrupt.\n",
         true, std::nullopt},
        {"a bad byte before any record", header + "\x02", "Warning: DIR/ajoin.db may be corrupt.\n", false,
         std::nullopt},
        {"the record cut short", whole.substr(0, whole.size() - 1), "", false, "Read error on DIR/ajoin.db\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadResult r = load_with(d, "ajoin.db", c.content);
        EXPECT_EQ(r.fatal, c.fatal);
        // After a fatal error neither the warnings nor the group are compared.
        if (c.fatal) continue;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(nickgroup_of_nick("Owner")->info == "info line", c.applied);
    }
}

TEST_F(TrircdAjoinFile, OnlyVersion25IsAccepted) {
    // The direct neighbours of 25. The data holds no record, so the version is the only thing to
    // refuse.
    for (std::uint32_t v : {24u, 26u}) {
        TrircdData d = minimal();
        d.ajoin_version = v;
        EXPECT_EQ(load(d).fatal, "Wrong version number on DIR/ajoin.db\n") << v;
    }
}

}  // namespace
