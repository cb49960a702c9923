// rootserv.db: autokills, realname bans, triggers and exceptions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/converter/readers/cygnus_test_support.hpp"

namespace {

using namespace cygnus_test;

// Feeds rootserv.db text to the reader inside the test process, then checks both the warnings it
// prints and the records it leaves in the store. Each Case goes through run_cases, which empties
// the shared store, reads the text, compares the messages and then calls the case's own check,
// which usually looks at records through masks(). A check must run before the next case, since
// that one clears the store again. The version line is put in front of each body, so the first
// line of a body is reported as rs.db:2.
struct Case {
    const char* name;
    std::string body;  // after the version line, which is line 1
    std::string err;
    // The default does nothing, so a case that cares only about messages can leave it out; calling
    // an empty std::function would throw.
    std::function<void()> check = [] {};
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, records of the previous case would be counted in the next one.
        fresh_store();
        Outcome out = read_rootserv("RV 3\n" + c.body);
        EXPECT_EQ(out.fatal, "");
        EXPECT_EQ(out.err, c.err);
        // A failed ASSERT inside a check returns from that lambda only, so the remaining cases
        // still run.
        c.check();
    }
}

// The records of one mask type, newest first.
std::vector<MaskData*> masks(int type) {
    std::vector<MaskData*> v;
    // The pointers refer to records in the store itself, so they must not be used after the next
    // fresh_store().
    for (MaskData& md : store().masks[type]) v.push_back(&md);
    return v;
}

// Covers records from EX and TR lines, which give no setter, reason or time. The reader fills
// these in, with the time taken from the fixed clock; expires 0 means the record does not expire.
void expect_imported(const MaskData& md, const char* mask, std::int16_t limit) {
    EXPECT_EQ(md.mask, mask);
    EXPECT_EQ(md.limit, limit);
    EXPECT_EQ(md.reason, "Unknown (imported from Cygnus)");
    EXPECT_EQ(md.who.view(), "<unknown>");
    EXPECT_EQ(md.time, NOW);
    EXPECT_EQ(md.expires, 0);
    EXPECT_EQ(md.lastused, 0);
}

TEST(CygnusRootserv, ExceptionsAndTriggers) {
    run_cases({
        {"exception", "EX 10.0.0.*\n", "",
         [] {
             auto v = masks(MD_EXCEPTION);
             ASSERT_EQ(v.size(), 1u);
             expect_imported(*v[0], "10.0.0.*", 0);
         }},
        {"a longer tag is read by its first two characters", "EXTRA host.example\n", "",
         [] { EXPECT_EQ(masks(MD_EXCEPTION).size(), 1u); }},
        {"trigger limits",
         "TR a.example 5\nTR b.example 40000\nTR c.example 0\nTR d.example -2\nTR e.example "
         "many\nTR f.example 32767\n"
         "TR g.example 32768\n",
         "rs.db:3: Trigger `b.example' limit value is too large, setting to 32767\n"
         "rs.db:4: Trigger `c.example' limit value is zero, converting to autokill\n"
         "rs.db:5: Trigger `d.example' limit value is negative, ignoring trigger\n"
         "rs.db:6: Trigger `e.example' limit value is invalid, ignoring trigger\n"
         "rs.db:8: Trigger `g.example' limit value is too large, setting to 32767\n",
         [] {
             auto ex = masks(MD_EXCEPTION);
             // Of seven triggers, d (negative) and e (not a number) are dropped and c goes
             // elsewhere, which leaves g, f, b and a in reverse file order. 32767 is accepted
             // silently, while 32768 and 40000 are cut to it with a warning.
             ASSERT_EQ(ex.size(), 4u);
             expect_imported(*ex[0], "g.example", 32767);
             expect_imported(*ex[1], "f.example", 32767);
             expect_imported(*ex[2], "b.example", 32767);
             expect_imported(*ex[3], "a.example", 5);
             // A limit of 0 turns the trigger into an autokill, so c.example is found here and not
             // among the exceptions.
             auto ak = masks(MD_AKILL);
             ASSERT_EQ(ak.size(), 1u);
             expect_imported(*ak[0], "c.example", 0);
         }},
        {"missing fields", "EX\nTR\nTR host\n",
         "rs.db:2: Corrupt EX line, ignoring\nrs.db:3: Corrupt TR line, ignoring\nrs.db:4: Corrupt "
         "TR line, ignoring\n",
         [] { EXPECT_TRUE(masks(MD_EXCEPTION).empty()); }},
    });
}

TEST(CygnusRootserv, Autokills) {
    run_cases({
        {"autokill with a lifetime", "AK *@bad.example Oper 0 1000 3600 Go  away \n", "",
         [] {
             auto v = masks(MD_AKILL);
             ASSERT_EQ(v.size(), 1u);
             EXPECT_EQ(v[0]->mask, "*@bad.example");
             EXPECT_EQ(v[0]->who.view(), "Oper");
             // The reason is the rest of the line as it stands, with its double space and trailing
             // space kept.
             EXPECT_EQ(v[0]->reason, "Go  away ");
             EXPECT_EQ(v[0]->time, 1000);
             // The line gives a lifetime, not an end time: 1000 + 3600 = 4600.
             EXPECT_EQ(v[0]->expires, 4600);
             EXPECT_EQ(v[0]->lastused, 0);
             EXPECT_EQ(v[0]->limit, 0);
         }},
        {"no lifetime never expires; realname flag makes a realname ban",
         "AK *@a Oper 0 1000 0 r\nAK *bot* Oper 2 1000 0 r\n", "",
         [] {
             ASSERT_EQ(masks(MD_AKILL).size(), 1u);
             // A lifetime of 0 is stored as 0 and not added to the set time, which would give 1000
             // and a ban long expired.
             EXPECT_EQ(masks(MD_AKILL)[0]->expires, 0);
             ASSERT_EQ(masks(MD_SGLINE).size(), 1u);
             EXPECT_EQ(masks(MD_SGLINE)[0]->mask, "*bot*");
         }},
        {"an empty reason is kept", "AK *@a Oper 0 1000 0  \n", "",
         [] { EXPECT_EQ(masks(MD_AKILL).at(0)->reason, ""); }},
        {"a missing reason is corrupt", "AK *@a Oper 0 1000 0\nAK *@a Oper 0 1000 0 \n",
         "rs.db:2: Corrupt AK line, ignoring\nrs.db:3: Corrupt AK line, ignoring\n",
         [] { EXPECT_TRUE(masks(MD_AKILL).empty()); }},
        {"bad number fields",
         "AK *@a Oper yes 1000 0 r\nAK *@b Oper 0 then 60 r\nAK *@c Oper 0 1000 ever r\n",
         "rs.db:2: Autokill `*@a' realname value is invalid, ignoring autokill\n"
         "rs.db:3: time is not a valid number; setting to current time\n"
         "rs.db:4: time is not a valid number; setting to zero\n",
         [] {
             auto v = masks(MD_AKILL);
             // Only a bad realname flag loses the record. A bad set time or lifetime is replaced,
             // so the second and third lines survive, newest first.
             ASSERT_EQ(v.size(), 2u);
             EXPECT_EQ(v[0]->mask, "*@c");
             EXPECT_EQ(v[0]->expires, 0);
             EXPECT_EQ(v[1]->time, NOW);
             // The lifetime is added after the bad set time has been replaced by the current time,
             // so 60 seconds still count from NOW.
             EXPECT_EQ(v[1]->expires, NOW + 60);
         }},
        {"over-long setter is cut", "AK *@a " + std::string(300, 'o') + " 0 1 0 r\n", "",
         [] { EXPECT_EQ(masks(MD_AKILL).at(0)->who.size(), 255u); }},
    });
}

TEST(CygnusRootserv, CheckLine) {
    // Holds two AK lines, one TR and two EX, which is the order of the numbers on a DE line. The
    // second AK has no reason and is rejected, yet it still counts, so "DE 2 1 2" matches.
    const std::string body = "AK *@a O 0 1 0 r\nAK *@a O 0 1 0\nTR t 5\nEX e\nEX f\n";
    const std::string corrupt = "rs.db:3: Corrupt AK line, ignoring\n";
    // In the warnings, "expected" is the number on the DE line and "found" is the reader's own
    // count. "DE 2 9" shows that the numbers present are still compared: 2 matches, 9 does not,
    // and the absent third one makes the check line corrupt.
    run_cases({
        {"matching counts, corrupt lines included", body + "DE 2 1 2\n", corrupt},
        {"every count wrong", body + "DE 1 2 3\n",
         corrupt + "Warning: bad autokill count (1 expected, 2 found)--database may be corrupt\n" +
             "Warning: bad trigger count (2 expected, 1 found)--database may be corrupt\n" +
             "Warning: bad exception count (3 expected, 2 found)--database may be corrupt\n"},
        {"two numbers compare two counts", body + "DE 2 9\n",
         corrupt + "Warning: bad trigger count (9 expected, 1 found)--database may be corrupt\n" +
             "Warning: check line corrupt; database may be invalid\n"},
    });
}

}  // namespace
