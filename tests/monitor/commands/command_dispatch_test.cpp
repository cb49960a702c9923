// The dispatcher: which handler a speaker gets, what a wrong word count
// gets, the hash, the word splitting and joining limits, and the partyline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/commands/command_dispatch.hpp"
#include "monitor/core/output.hpp"
#include "tests/monitor/commands/chat_fixture.hpp"

using monitor_test::Chat;
using monitor_test::ChatTest;

namespace {

/// Which slot of the probe row ran last.
std::string probe_ran;
// The probe handlers record their slot's name and argv[0], so a test sees both which slot the
// dispatcher chose and that the command word arrives as typed, dot and case included: ".PROBE"
// gives "unregistered .PROBE".
void probe_unregistered(connection&, command_args argv) { probe_ran = "unregistered " + argv[0]; }
void probe_registered(connection&, command_args argv) { probe_ran = "registered " + argv[0]; }
void probe_admin(connection&, command_args argv) { probe_ran = "admin " + argv[0]; }

// The two pointers in the braces can't become strings, so the vector's range constructor is chosen
// and turns each literal into one word.
std::vector<std::string> words_of(std::initializer_list<const char*> w) { return {w.begin(), w.end()}; }

}  // namespace

// The expected buckets are sums of upper-case character codes: "a" and "A" both give 65 and "ab"
// gives 65 + 66 = 131. A sum ignores the order of letters, which is how "twice" and "wtice" come
// to share a bucket in the table test below.
TEST(CommandHash, FoldsCaseAndWrapsAt256) {
    struct Case {
        const char* name;
        std::size_t bucket;
    };
    // The last two rows compare the hash with itself for another spelling, so they check case
    // folding and no particular number.
    const Case cases[] = {
        {"", 0},
        {"a", 'A'},
        {"A", 'A'},
        {"ab", 'A' + 'B'},
        {"zzzz", (4 * 'Z') % 256},       // 360 wraps to 104
        {"kline", command_hash("KLINE")},
        {"KlInE", command_hash("kline")},
    };
    for (const auto& c : cases) EXPECT_EQ(command_hash(c.name), c.bucket) << c.name;
}

// The admin slot needs both the admin and the registered flag; the registered flag alone gives the
// middle slot, and without it the other flags tried here leave the speaker in the unregistered
// one.
TEST_F(ChatTest, DispatcherPicksTheSlotOfTheSpeakersLevel) {
    dcc_command probe{"probe", nullptr, probe_unregistered, probe_registered, probe_admin};
    add_dcc_command(probe);
    struct Case {
        user_flags flags;
        const char* typed;
        const char* expected;
    };
    const Case cases[] = {
        {0, ".probe", "unregistered .probe"},
        {FLAG_OPER, ".probe", "unregistered .probe"},
        {FLAG_OPER | FLAG_PARTYLINE | FLAG_KLINE, ".PROBE", "unregistered .PROBE"},
        {FLAG_REGISTERED, ".Probe", "registered .Probe"},
        {FLAG_REGISTERED | FLAG_OPER, ".probe x y", "registered .probe"},
        // M from the userlist grants nothing before the password is proved.
        {FLAG_ADMIN, ".probe", "unregistered .probe"},
        {FLAG_ADMIN | FLAG_OPER, ".probe", "unregistered .probe"},
        {FLAG_ADMIN | FLAG_REGISTERED | FLAG_OPER, ".probe", "admin .probe"},
    };
    for (const auto& c : cases) {
        Chat chat("alice", c.flags);
        // Cleared for each case, since a line that reached no handler would otherwise pass on the
        // text left by the case before.
        probe_ran.clear();
        chat.type(c.typed);
        EXPECT_EQ(probe_ran, c.expected) << c.typed << " flags " << c.flags;
    }
    // The table holds the address of the caller's row, not a copy (TableAddFindAndDelete compares
    // the pointers), so a local row must be taken out before it goes out of scope.
    del_dcc_command(probe);
}

TEST_F(ChatTest, DispatcherChecksTheRowsWordCountBeforeItsHandler) {
    using Lines = std::vector<std::string>;
    // A refuse check that returns true ends the dispatch, and must have answered the speaker
    // itself. The K flag is only a switch here, to let a case turn the refusal on.
    const auto busy = [](connection& conn) {
        if (!(conn.flags & FLAG_KLINE)) return false;
        send_line(conn, "refused");
        return true;
    };
    // The counts include the command word: ".probe a" is 2 words and passes, ".probe a b c" is 4
    // and gets the usage. The {} in the usage is filled with the word as typed, hence "Usage:
    // .Probe <a> [b]".
    dcc_command probe = registered_command("probe", probe_registered,
                                           {.min_words = 2, .max_words = 3, .usage = "Usage: {} <a> [b]", .refuse = busy});
    // A row whose command answers a wrong count with a text of its own,
    // and one whose command says nothing to it.
    dcc_command rows[] = {
        probe,
        registered_command("hinted", probe_registered,
                           {.min_words = 2,
                            .usage = "Usage: {} <a>",
                            .miscount = [](connection& conn) { send_line(conn, "say more"); }}),
        registered_command("quiet", probe_registered,
                           {.min_words = 2, .usage = "Usage: {} <a>", .miscount = answer_nothing}),
    };
    // The rows registered are the array's elements. The first is a copy of `probe`, so the loop at
    // the end has to delete the elements and not `probe` itself.
    register_commands(rows);
    struct Case {
        user_flags flags;
        const char* typed;
        const char* ran;
        Lines reply;
    };
    const Case cases[] = {
        {FLAG_REGISTERED, ".Probe", "", {"Usage: .Probe <a> [b]"}},
        {FLAG_REGISTERED, ".probe a", "registered .probe", {}},
        {FLAG_REGISTERED, ".probe a b", "registered .probe", {}},
        {FLAG_REGISTERED, ".probe a b c", "", {"Usage: .probe <a> [b]"}},
        {FLAG_REGISTERED | FLAG_KLINE, ".probe", "", {"refused"}},  // the check comes first
        {0, ".probe", "", {"You have not registered"}},             // refusals ignore the count
        {FLAG_REGISTERED, ".hinted", "", {"say more"}},
        {FLAG_REGISTERED, ".hinted a", "registered .hinted", {}},
        {FLAG_REGISTERED, ".quiet", "", {}},
        {FLAG_REGISTERED, ".quiet a", "registered .quiet", {}},
    };
    for (const auto& c : cases) {
        Chat chat("alice", c.flags);
        probe_ran.clear();
        chat.type(c.typed);
        EXPECT_EQ(probe_ran, c.ran) << c.typed;
        // The whole reply is compared, so the empty list of ".quiet" demands silence, and the rows
        // that run the handler demand that no usage text came with it.
        EXPECT_EQ(chat.lines(), c.reply) << c.typed;
    }
    for (dcc_command& row : rows) del_dcc_command(row);
}

TEST_F(ChatTest, AccessLevelsOfTheRegisteredCommands) {
    const user_flags unregistered = FLAG_OPER;
    const user_flags registered = FLAG_OPER | FLAG_REGISTERED;
    const user_flags admin = FLAG_OPER | FLAG_REGISTERED | FLAG_ADMIN;
    // An admin flag without the registered one: ".mem" must answer this speaker "You have not
    // registered", the same as a plain oper, and not "Only authorized admins may use this
    // command".
    const user_flags unproved_admin = FLAG_OPER | FLAG_ADMIN;
    struct Case {
        const char* typed;
        user_flags flags;
        const char* first_reply;
    };
    // One leading dot is taken off before the lookup, so "." leaves an empty name and "..events"
    // looks for ".events". Only the first reply is compared because listings such as `.events` go
    // on with further lines.
    const Case cases[] = {
        {".events", unregistered, "You have not registered"},
        {".EVENTS", unregistered, "You have not registered"},
        {".events", registered, "*** Operation            Next Execution"},
        {".events", admin, "*** Operation            Next Execution"},
        {".umode", unregistered, "You have not registered"},
        {".umode", registered, "Your current flags are: O"},
        {".mem", unregistered, "You have not registered"},
        {".mem", registered, "Only authorized admins may use this command"},
        {".mem", admin, "Total host_table memory 0/0 entries"},
        {".register", unregistered, "Usage: .register <password>"},
        {".REGISTER", registered, "You are already registered."},
        {".register", unproved_admin, "Usage: .register <password>"},
        {".mem", unproved_admin, "You have not registered"},
        {".events", unproved_admin, "You have not registered"},
        {".clones", unregistered, "You have not registered"},
        {".clones", registered, "No potential clonebots found."},
        {".nflood", unregistered, "You have not registered"},
        {".nflood", registered, "No nick flooders found"},
        {".failures", unregistered, "You have not registered"},
        {".failures", admin, "No userhosts have 7 or more rejections."},
        {".action", unregistered, "You have not registered"},
        {".actions", unregistered, "Listing actions.."},
        {".nosuch", registered, "Unknown command [nosuch]"},
        {".", admin, "Unknown command []"},
        {"..events", registered, "Unknown command [.events]"},
    };
    for (const auto& c : cases) {
        Chat chat("alice", c.flags);
        chat.type(c.typed);
        // Reading the lines also drains the chat, so they are kept for both checks. The emptiness
        // check has to come first, as front() of an empty vector is undefined.
        const auto replies = chat.lines();
        ASSERT_FALSE(replies.empty()) << c.typed;
        EXPECT_EQ(replies.front(), c.first_reply) << c.typed << " flags " << c.flags;
    }
}

TEST_F(ChatTest, TableAddFindAndDelete) {
    // The two names differ only in case, so they compete for the same lookup, while "wtice" shares
    // the bucket without answering to it.
    dcc_command older = command_for_all("twice", probe_unregistered);
    dcc_command newer = registered_command("TWICE", probe_registered);
    // Same bucket, different name.
    dcc_command neighbour = command_for_all("wtice", probe_admin);
    add_dcc_command(older);
    add_dcc_command(neighbour);
    add_dcc_command(newer);
    add_dcc_command(newer);  // a second add must not make a cycle
    EXPECT_EQ(find_dcc_command("twice"), &newer);  // the latest wins
    EXPECT_EQ(find_dcc_command("wtice"), &neighbour);
    // Adding a row of the same name hides the older one and does not replace it, so deleting the
    // newer brings the older back. One delete is enough although the row was added twice.
    del_dcc_command(newer);
    EXPECT_EQ(find_dcc_command("Twice"), &older);
    del_dcc_command(newer);  // not present: nothing happens
    del_dcc_command(older);
    EXPECT_EQ(find_dcc_command("twice"), nullptr);
    EXPECT_EQ(find_dcc_command("wtice"), &neighbour);
    del_dcc_command(neighbour);
    // The shared refusals fill the slots a row refuses.
    const dcc_command admin_row = admin_command("x", probe_admin);
    // The admin flag alone is refused as unregistered; only a registered speaker without the admin
    // flag is told that the command is for admins.
    EXPECT_EQ(handler_for(admin_row, 0), refuse_unregistered);
    EXPECT_EQ(handler_for(admin_row, FLAG_REGISTERED), refuse_not_admin);
    EXPECT_EQ(handler_for(admin_row, FLAG_ADMIN), refuse_unregistered);
    EXPECT_EQ(handler_for(admin_row, FLAG_ADMIN | FLAG_REGISTERED), probe_admin);
}

TEST(SplitWords, Table) {
    struct Case {
        std::string line;
        std::vector<std::string> words;
    };
    // Builds "w1 w2 ... w80" both as one line and as its expected words: 80 is the most words a
    // split gives.
    std::string eighty;
    std::vector<std::string> eighty_words;
    for (int i = 1; i <= 80; ++i) {
        eighty += (i > 1 ? " w" : "w") + std::to_string(i);
        eighty_words.push_back("w" + std::to_string(i));
    }
    // With 81 words in the line the 80th takes the whole rest, "w80 w81", so no text is lost.
    std::vector<std::string> eightyone_words = eighty_words;
    eightyone_words.back() = "w80 w81";
    // Leaves out w80 and puts the uncut rest in its place. The double space before w83 stays,
    // because the rest is not split any more.
    std::vector<std::string> many_words(eighty_words.begin(), eighty_words.end() - 1);
    many_words.push_back("w80 w81 w82  w83");
    // A line break ends the text, so "\r.help" gives no words at all. Each space cuts, so n spaces
    // give n + 1 words up to the limit, and a leading or trailing space gives an empty word.
    const Case cases[] = {
        {"", {}},
        {"\r.help", {}},
        {"\n", {}},
        {"one", {"one"}},
        {".umode +w", {".umode", "+w"}},
        {"a  b", {"a", "", "b"}},  // each space cuts
        {"a ", {"a", ""}},
        {" .help", {"", ".help"}},
        {eighty, eighty_words},
        {eighty + " w81", eightyone_words},
        {eighty + " w81 w82  w83", many_words},
    };
    for (const auto& c : cases) EXPECT_EQ(split_words(c.line), c.words) << c.line;
}

TEST(JoinWords, StopsBeforeTheBufferSize) {
    struct Case {
        std::size_t size;
        std::vector<std::string> words;
        std::string text;
    };
    // Each word counts with a space after it, and the total must stay below the size. With size 8,
    // "abc " and "de " make 7 and both fit; with size 5 the joining stops after "abc ". The last
    // space is dropped only when all words fitted.
    const Case cases[] = {
        {512, words_of({"hello", "world"}), "hello world"},
        {512, words_of({"a", "", "b"}), "a  b"},
        {512, {}, ""},
        // "abc " is 4, "de " would reach 7.
        {7, words_of({"abc", "de"}), "abc "},
        {8, words_of({"abc", "de"}), "abc de"},
        {4, words_of({"abc", "de"}), ""},
        {5, words_of({"abc", "de"}), "abc "},
        {1, words_of({"x"}), ""},
        {0, words_of({"x"}), ""},
    };
    for (const auto& c : cases) {
        const std::string joined = join_words(c.size, c.words);
        EXPECT_EQ(joined, c.text) << c.size;
        // The text leaves room for a terminating zero within the size. The max covers size 0,
        // where no string could be shorter than the bound.
        EXPECT_LT(joined.size(), std::max<std::size_t>(c.size, 1));
    }
}

TEST_F(ChatTest, PartylineReachesOtherOpersButNotTheSpeaker) {
    Chat alice("alice", FLAG_OPER | FLAG_PARTYLINE | FLAG_REGISTERED);
    // Bob has no p and still receives the line: the flag is needed to speak on the partyline, not
    // to hear it.
    Chat bob("bob", FLAG_OPER);
    Chat stranger("stranger", 0);  // matched no oper entry
    // Made from PeerConnection because Chat fixes the kind to KIND_CHAT. It has the oper flag, so
    // only its kind can keep the line from it.
    monitor_test::PeerConnection pending(KIND_PENDING, FLAG_OPER);
    alice.type("hello  there");
    EXPECT_TRUE(alice.lines().empty());
    EXPECT_EQ(bob.lines(), std::vector<std::string>{"<alice> hello  there"});
    EXPECT_TRUE(stranger.lines().empty());
    EXPECT_EQ(pending.received(), "");

    // Without p nothing leaves the speaker's chat.
    bob.type("can you hear me");
    EXPECT_EQ(bob.lines(), std::vector<std::string>{"You are not +p, not sending to chat line"});
    EXPECT_TRUE(alice.lines().empty());
}

TEST_F(ChatTest, LongPartylineTextArrivesWholeInPieces) {
    Chat alice("alice", FLAG_OPER | FLAG_PARTYLINE);
    Chat bob("bob", FLAG_OPER);
    /// A text of `size` characters: one word, or words of 4 letters.
    const auto text_of = [](std::size_t size, bool words) {
        std::string t;
        // In words mode each fifth character is a space. Sizes 505 and 600 therefore end in a
        // space, which has to survive the cutting too.
        for (std::size_t i = 0; i < size; ++i) t += words && i % 5 == 4 ? ' ' : static_cast<char>('a' + i % 26);
        return t;
    };
    for (const std::size_t size : {505u, 511u, 600u, 749u}) {
        for (const bool words : {false, true}) {
            const std::string text = text_of(size, words);
            alice.type(text);
            std::string joined;
            const auto got = bob.lines();
            for (const auto& line : got) {
                EXPECT_LE(line.size(), LINE_TEXT_MAX) << size;
                // Checked with ASSERT before the cut: "<alice> " is 8 characters, and substr(8)
                // throws on a shorter line.
                ASSERT_TRUE(line.starts_with("<alice> ")) << line;
                joined += line.substr(8);
            }
            // Joining the pieces must give the exact text, so a cut may neither swallow a space
            // nor add one.
            EXPECT_EQ(joined, text) << size << (words ? " in words" : " in one word");
            EXPECT_EQ(got.size(), (size + 8 > LINE_TEXT_MAX) ? 2u : 1u) << size;
        }
    }
}
