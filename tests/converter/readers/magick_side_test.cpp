// memo.db, sop.db, akill.db, clone.db and message.db of both layouts.
#include <gtest/gtest.h>

#include "converter/store.hpp"
#include "testdata/raw_record_write.hpp"
#include "tests/converter/readers/magick_fixtures.hpp"

namespace {

using namespace magick_testing;
using testing_support::TempDir;

// Gathers pointers in list order, so that tests can index a list that otherwise only iterates.
// They point into the store: call this after the load, and don't keep the result across another
// one.
std::vector<MaskData*> masks(int type) {
    std::vector<MaskData*> out;
    for (MaskData& md : store().masks[static_cast<unsigned char>(type)]) out.push_back(&md);
    return out;
}

// Owner with a linked nickname OwnerAlt, and Other.
MagickData two_groups(std::uint32_t layout) {
    MagickData d = minimal(layout);
    d.nicks.push_back(linked_nick("OwnerAlt", "Owner"));
    d.nicks.push_back(plain_nick("Other"));
    return d;
}

TEST(MagickMemo, MemosOfBothLayouts) {
    for (std::uint32_t layout : both_layouts) {
        SCOPED_TRACE(testing::Message() << "layout " << layout);
        MagickData d = two_groups(layout);
        d.nicks[0].flags = 0x0100;  // Wrecked: memomax 0, which the memos leave alone
        // The record is filed under "owner" in lower case and must still reach Owner. Its three
        // memos differ on purpose: an ordinary one, one with a sender too long for its field and
        // no text at all, and one whose text is present but empty.
        d.memos = {{"owner",
                    {{"Other", 7, 1000, 0x0003, "first"},
                     {std::string(40, 's'), 8, 0xFFFFFFFF, 0x0002, std::nullopt},
                     {"Other", 9, 3000, 0x0001, ""}},
                    std::nullopt,
                    std::nullopt}};
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, "");
        NickGroupInfo* ng = nickgroup_of_nick("Owner");
        ASSERT_TRUE(ng);
        ASSERT_EQ(ng->memos.memos.size(), 3u);
        const Memo& m = ng->memos.memos[0];
        EXPECT_EQ(m.number, 7u);
        EXPECT_EQ(m.time, 1000);
        EXPECT_EQ(m.sender, "Other");
        EXPECT_EQ(m.text, "first");
        // The name field holds 32 characters, so the 40 written are cut to 32.
        EXPECT_EQ(ng->memos.memos[1].sender, std::string(32, 's'));
        // Times are read as signed 32-bit values, which turns 0xFFFFFFFF into -1.
        EXPECT_EQ(ng->memos.memos[1].time, -1);
        EXPECT_FALSE(ng->memos.memos[1].text);
        EXPECT_EQ(ng->memos.memos[2].text, "");
        // Only Wrecked stores flags; of them the unread bit counts.
        const std::int16_t flags[] = {1, 0, 1};
        // The stored flags 3, 2 and 1 keep only bit 0 and become 1, 0 and 1; under Magick the same
        // memos must all read 0.
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(ng->memos.memos[i].flags, layout == WRECKED_LAYOUT ? flags[i] : 0) << i;
        }
        // Wrecked takes the limit from the nickname flags set above, so it is 0 here; Magick
        // leaves the default in place.
        EXPECT_EQ(ng->memos.memomax, layout == WRECKED_LAYOUT ? 0 : MEMOMAX_DEFAULT);
    }
}

// OwnerAlt is linked to Owner, so both records lead to the same group. The result must be the two
// memos of the second record, not three memos joined together.
TEST(MagickMemo, LaterRecordOfAGroupReplacesTheEarlier) {
    MagickData d = two_groups(MAGICK_LAYOUT);
    d.memos = {{"Owner", {{"Other", 1, 10, 0, "to Owner"}}, std::nullopt, 0},
               {"OwnerAlt",
                {{"Other", 2, 20, 0, "to OwnerAlt"}, {"Other", 3, 30, 0, "again"}},
                std::nullopt,
                0}};
    ASSERT_FALSE(load(d).fatal);
    NickGroupInfo* ng = nickgroup_of_nick("Owner");
    ASSERT_TRUE(ng);
    ASSERT_EQ(ng->memos.memos.size(), 2u);
    EXPECT_EQ(ng->memos.memos[0].text, "to OwnerAlt");
    EXPECT_EQ(ng->memos.memos[1].text, "again");
}

TEST(MagickMemo, UnknownNicknamesMemosAreSkipped) {
    for (std::uint32_t layout : both_layouts) {
        MagickData d = two_groups(layout);
        // Ghost comes first and has two memos, so the reader must consume them completely although
        // it has nowhere to put them; otherwise it would be out of step when it reaches Other's
        // record.
        d.memos = {{"Ghost",
                    {{"Other", 1, 10, 0, "lost"}, {"Other", 2, 20, 0, "lost too"}},
                    std::nullopt,
                    0},
                   {"Other", {{"Owner", 3, 30, 0, "kept"}}, std::nullopt, 0}};
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(nickgroup_of_nick("Other")->memos.memos.size(), 1u);
        EXPECT_EQ(nickgroup_of_nick("Other")->memos.memos[0].text, "kept");
        EXPECT_TRUE(nickgroup_of_nick("Owner")->memos.memos.empty());
    }
}

TEST(MagickMemo, DamagedFiles) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> count;
        std::string fatal;
    };
    const Case cases[] = {
        {"count of 2^32-1", 0xFFFFFFFF, "Read error on DIR/memo.db\n"},
        {"count of 2^26", 0x04000000, "Read error on DIR/memo.db\n"},
    };
    for (const Case& c : cases) {
        for (std::uint32_t layout : both_layouts) {
            MagickData d = two_groups(layout);
            // The file holds one memo but claims c.count of them. Both huge counts must end in an
            // ordinary read error once the data runs out.
            d.memos = {{"Owner", {{"Other", 1, 10, 0, "text"}}, c.count, std::nullopt}};
            EXPECT_EQ(load(d).fatal, c.fatal) << c.what;
        }
    }
    MagickData d = two_groups(MAGICK_LAYOUT);
    std::string whole = file_of(d, "memo.db");
    TempDir dir;
    magick_write(dir.path().string(), d);
    // Losing just the final byte of the file gives the "corrupt" message, not the read error that
    // the oversized counts give.
    dir.write("memo.db", whole.substr(0, whole.size() - 1));
    EXPECT_EQ(load_dir(dir.path().string(), MAGICK_LAYOUT).fatal,
              "DIR/memo.db is corrupt, aborting.\n");
}

TEST(MagickSop, ServicesOperatorsBecomeAdministrators) {
    for (std::uint32_t layout : both_layouts) {
        MagickData d = two_groups(layout);
        d.nicks.push_back(plain_nick("Third"));
        // Owner's group is named three times: through its link, in another case and by its own
        // name. The repeats must change nothing, and neither the unknown Ghost nor a 40-character
        // name may stop the load.
        d.sops = {"OwnerAlt", "owner", "Owner", "Ghost", std::string(40, 'x')};
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(nickgroup_of_nick("Owner")->os_priv, OS_PRIV_SERVICES_ADMIN);
        EXPECT_EQ(nickgroup_of_nick("Other")->os_priv, 0);
        EXPECT_EQ(nickgroup_of_nick("Third")->os_priv, 0);
    }
}

// The count is a signed 16-bit number that sop_count sets independently of the two names stored.
// 0x7FFF is 32767 and runs past the end, while 0x8000 is -32768 and 0xFFFF is -1, which both mean
// an empty list.
TEST(MagickSop, ListCutShortIsAReadError) {
    struct Case {
        const char* what;
        std::uint16_t count;
        std::optional<std::string> fatal;
    };
    const Case cases[] = {
        {"as many as stored", 2, std::nullopt},
        {"fewer than stored: the rest is not read", 1, std::nullopt},
        {"one more than stored", 3, "Read error on DIR/sop.db\n"},
        {"32767", 0x7FFF, "Read error on DIR/sop.db\n"},
        {"negative: none", 0x8000, std::nullopt},
        {"-1: none", 0xFFFF, std::nullopt},
    };
    for (const Case& c : cases) {
        MagickData d = two_groups(MAGICK_LAYOUT);
        d.sops = {"Other", "Owner"};
        d.sop_count = c.count;
        LoadResult r = load(d);
        EXPECT_EQ(r.fatal, c.fatal) << c.what;
        if (r.fatal) continue;
        // Other is stored first, so a count of 1 or 2 promotes it, while Owner needs the full 2.
        // Comparing with 0x8000 separates the counts that are negative once signed.
        EXPECT_EQ(nickgroup_of_nick("Other")->os_priv,
                  c.count < 0x8000 ? OS_PRIV_SERVICES_ADMIN : 0)
            << c.what;
        EXPECT_EQ(nickgroup_of_nick("Owner")->os_priv, c.count == 2 ? OS_PRIV_SERVICES_ADMIN : 0)
            << c.what;
    }
    // A name field cut short.
    MagickData d = two_groups(MAGICK_LAYOUT);
    d.sops = {"Other"};
    std::string whole = file_of(d, "sop.db");
    TempDir dir;
    magick_write(dir.path().string(), d);
    // One byte less leaves the last name field incomplete, which must be an error even though the
    // count is right.
    dir.write("sop.db", whole.substr(0, whole.size() - 1));
    EXPECT_EQ(load_dir(dir.path().string(), MAGICK_LAYOUT).fatal, "Read error on DIR/sop.db\n");
}

TEST(MagickAkill, RecordsInReverseFileOrder) {
    for (std::uint32_t layout : both_layouts) {
        MagickData d = minimal(layout);
        d.akills = {{"Oper", 10, "*@host1", "r1"},
                    {std::string(40, 'w'), 0xFFFFFFFF, std::nullopt, std::nullopt},
                    {"", 30, "*@host3", ""}};
        ASSERT_FALSE(load(d).fatal);
        // The list is the reverse of the file: the first record, *@host1, is at index 2 and the
        // last, *@host3, at index 0.
        auto akills = masks(MD_AKILL);
        ASSERT_EQ(akills.size(), 3u);  // the one without a mask too
        EXPECT_EQ(akills[2]->mask, "*@host1");
        EXPECT_EQ(akills[2]->reason, "r1");
        EXPECT_EQ(akills[2]->who, "Oper");
        EXPECT_EQ(akills[2]->time, 10);
        // A mask or reason missing from the file stays unset, whereas the empty reason of the last
        // record is kept as an empty string.
        EXPECT_FALSE(akills[1]->mask);
        EXPECT_FALSE(akills[1]->reason);
        EXPECT_EQ(akills[1]->who, std::string(32, 'w'));
        EXPECT_EQ(akills[1]->time, -1);
        EXPECT_EQ(akills[0]->reason, "");
        for (MaskData* md : akills) {
            EXPECT_EQ(md->num, 0);
            EXPECT_EQ(md->expires, 0);
            EXPECT_EQ(md->limit, 0);
        }
    }
}

TEST(MagickClone, NumberedFromOneWithTheLowSixteenBitsOfTheLimit) {
    for (std::uint32_t layout : both_layouts) {
        MagickData d = minimal(layout);
        // The limits are chosen for their low halves: 0x00010008 keeps 0x0008 and becomes 8, while
        // 0x0000FFFF keeps 0xFFFF, which is -1 as a signed 16-bit value.
        d.clones = {{3, "Oper", 10, "*@a", "first"},
                    {0x00010008, "Oper", 20, std::nullopt, std::nullopt},
                    {0x0000FFFF, std::string(33, 'w'), 30, "*@c", ""}};
        ASSERT_FALSE(load(d).fatal);
        auto clones = masks(MD_EXCEPTION);
        ASSERT_EQ(clones.size(), 3u);
        // Numbers follow the file order although the list is reversed, so index 2 has number 1 and
        // index 0 has number 3.
        EXPECT_EQ(clones[2]->num, 1);
        EXPECT_EQ(clones[2]->mask, "*@a");
        EXPECT_EQ(clones[2]->reason, "first");
        EXPECT_EQ(clones[2]->limit, 3);
        EXPECT_EQ(clones[2]->who, "Oper");
        EXPECT_EQ(clones[2]->time, 10);
        EXPECT_EQ(clones[1]->num, 2);
        EXPECT_FALSE(clones[1]->mask);
        EXPECT_EQ(clones[1]->limit, 8);
        EXPECT_EQ(clones[0]->num, 3);
        EXPECT_EQ(clones[0]->limit, -1);
        EXPECT_EQ(clones[0]->who, std::string(32, 'w'));
        for (MaskData* md : clones) EXPECT_EQ(md->expires, 0);
    }
}

TEST(MagickMessage, NewsOfBothLayouts) {
    for (std::uint32_t layout : both_layouts) {
        MagickData d = minimal(layout);
        // The second type, 0x00010001, has 1 in its low 16 bits and so counts as NEWS_OPER; the
        // third, 7, checks that an odd type is loaded rather than refused.
        d.messages = {{0, "Admin", 100, "logon news"},
                      {0x00010001, std::string(40, 'a'), 200, std::nullopt},
                      {7, "", 300, "odd type"}};
        ASSERT_FALSE(load(d).fatal);
        std::vector<NewsItem*> items;
        for (NewsItem& n : store().news) items.push_back(&n);
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[2]->type, NEWS_LOGON);
        EXPECT_EQ(items[2]->who, "Admin");
        EXPECT_EQ(items[2]->text, "logon news");
        EXPECT_EQ(items[2]->time, 100);
        EXPECT_EQ(items[1]->type, NEWS_OPER);  // the low 16 bits
        EXPECT_EQ(items[1]->who, std::string(32, 'a'));
        EXPECT_FALSE(items[1]->text);
        EXPECT_EQ(items[0]->type, 7);  // not translated
        for (NewsItem* n : items) EXPECT_EQ(n->num, 0);
    }
}

TEST(MagickMessage, AuthorFieldOfEachLayout) {
    // Built byte by byte rather than with the generator: Magick's type is a
    // 16-bit field at offset 4 and its author starts right behind it, at 6;
    // Wrecked's type is a 32-bit word and its author starts at 8.
    struct Case {
        std::uint32_t layout;
        std::size_t author_at;
    };
    for (const Case& c : {Case{MAGICK_LAYOUT, 6}, Case{WRECKED_LAYOUT, 8}}) {
        TempDir dir;
        magick_write(dir.path().string(), minimal(c.layout));
        // Only message.db is replaced by hand; the generator's other files stay, so that the
        // directory still loads as a whole.
        std::filesystem::remove(dir.path() / "message.db");
        DbHandle f = dbf_open_write((dir.path() / "message.db").string(), c.layout);
        ASSERT_TRUE(f);
        dbf_write_u16(1, *f);
        RawImage rec(44);
        // The author takes 32 bytes, 6 to 37 or 8 to 39, so the time fits at 40 in both layouts
        // and the record is 44 bytes long. A reader using Wrecked's offset on a Magick record
        // would get "author" without its first two letters.
        rec.u32(0, 0x0806C010).u16(4, NEWS_OPER).text(c.author_at, 32, "Xyauthor").u32(40, 12345);
        dbf_write_raw(rec, *f);
        dbf_write_str("text", *f);
        // The file must be closed before the load, so that everything written has reached it.
        ASSERT_EQ(dbf_close(f), 0);
        LoadResult r = load_dir(dir.path().string(), c.layout);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        ASSERT_EQ(store().news.size(), 1u);
        const NewsItem& item = *store().news.head();
        EXPECT_EQ(item.who, "Xyauthor") << "layout " << c.layout;
        EXPECT_EQ(item.type, NEWS_OPER);
        EXPECT_EQ(item.time, 12345);
        EXPECT_EQ(item.text, "text");
    }
}

TEST(MagickLists, CountsAndShortFiles) {
    struct Case {
        const char* file;
        void (*fill)(MagickData&);
    };
    const Case cases[] = {
        {"akill.db",
         [](MagickData& d) {
             d.akills = {{"Oper", 1, "*@a", "r"}, {"Oper", 2, "*@b", "r"}};
         }},
        {"clone.db",
         [](MagickData& d) {
             d.clones = {{1, "Oper", 1, "*@a", "r"}, {1, "Oper", 2, "*@b", "r"}};
         }},
        {"message.db",
         [](MagickData& d) {
             d.messages = {{0, "Oper", 1, "a"}, {1, "Oper", 2, "b"}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MagickData d = minimal();
        c.fill(d);
        std::string whole = file_of(d, c.file);
        // Writes a complete, valid directory, puts `content` in place of the one file under test
        // and returns the fatal message, or nullopt if the load ended normally. Each call has its
        // own directory, so no damage carries over to the next.
        auto with = [&](std::string content) {
            TempDir dir;
            magick_write(dir.path().string(), d);
            dir.write(c.file, content);
            return load_dir(dir.path().string(), MAGICK_LAYOUT).fatal;
        };
        const std::string read_error = std::string("Read error on DIR/") + c.file + "\n";
        EXPECT_EQ(with(whole), std::nullopt);
        EXPECT_EQ(with(whole.substr(0, whole.size() - 1)), read_error);  // inside the last string
        // The cut keeps the 4 bytes before the count, the 2 of the count and 44 of records. For
        // message.db that is exactly one of its two records.
        EXPECT_EQ(with(whole.substr(0, 4 + 2 + 44)), read_error);        // inside the raw records
        EXPECT_EQ(with(whole.substr(0, 5)), read_error);                 // inside the count
        std::string more = whole;
        // The count is at offsets 4 and 5, high byte first, so changing byte 5 turns 2 into 3.
        more[5] = 3;  // a count of 3: one raw record more than stored
        EXPECT_EQ(with(more), read_error);
        for (char high : {'\x80', '\xFF'}) {  // negative counts: no records, nothing more read
            // Nothing is kept after the count, so an attempt to read even one record would fail.
            // With the low byte still 2, the counts are 0x8002, or -32766, and 0xFF02, or -254.
            std::string negative = whole.substr(0, 6);
            negative[4] = high;
            EXPECT_EQ(with(negative), std::nullopt);
        }
        EXPECT_EQ(with(whole.substr(0, 4) + std::string(2, '\0')), std::nullopt);
    }
    // The last load was message.db with a count of zero, so no news item may be left in the store.
    EXPECT_TRUE(store().news.empty());
}

}  // namespace
