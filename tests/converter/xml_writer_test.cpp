/*
 * Checks the XML writer's output byte for byte, on records small enough to be spelled out in full.
 * The store-based tests fill the global store, run the writer through one helper that captures its
 * output in memory, and compare the text with a fixed opening block plus the records expected. A
 * fixture empties the store around each of them, because the store outlives a test. The remaining
 * tests call the escaping function directly and need no store; they cover which bytes are escaped,
 * what happens to NUL bytes, and where an overlong result is cut.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "converter/store.hpp"
#include "converter/xml_writer.hpp"
#include "tests/support/process.hpp"

namespace {

using testing_support::xml_problems;

// Runs write_document on the current store, leaving its later parameters at their defaults, and
// returns the text. A failed write is recorded as a test failure, yet whatever was written is
// still returned, so the caller's own comparison also runs and shows how far the text got.
std::string document() {
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* out = open_memstream(&buf, &len);
    std::string error;
    bool ok = write_document(out, error);
    // The stream must be closed before buf and len are read: open_memstream only guarantees both
    // after a flush or close, and the buffer may move while writing goes on.
    std::fclose(out);
    std::string doc(buf, len);
    // The buffer belongs to the caller once the stream is closed, so it is freed here, after the
    // copy and before the check.
    std::free(buf);
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
    // used in a function that returns a string.
    EXPECT_TRUE(ok) << error;
    return doc;
}

// Everything that precedes the store's own data. It does not depend on the store, so tests prepend
// it or cut it off by its length. The same numbers return in records whose fields were left alone:
// language -1, timezone 32767, channelmax -1 and memomax -2 are the defaults listed here.
const std::string header =
    "<?xml version='1.0'?>\n<keepnet-db>\n"
    "\t<constants>\n"
    "\t\t<LANG_DEFAULT>-1</LANG_DEFAULT>\n"
    "\t\t<CHANMAX_UNLIMITED>-2</CHANMAX_UNLIMITED>\n"
    "\t\t<CHANMAX_DEFAULT>-1</CHANMAX_DEFAULT>\n"
    "\t\t<TIMEZONE_DEFAULT>32767</TIMEZONE_DEFAULT>\n"
    "\t\t<ACCLEV_FOUNDER>1000</ACCLEV_FOUNDER>\n"
    "\t\t<ACCLEV_INVALID>-1000</ACCLEV_INVALID>\n"
    "\t\t<ACCLEV_SOP>100</ACCLEV_SOP>\n"
    "\t\t<ACCLEV_AOP>50</ACCLEV_AOP>\n"
    "\t\t<ACCLEV_HOP>40</ACCLEV_HOP>\n"
    "\t\t<ACCLEV_VOP>30</ACCLEV_VOP>\n"
    "\t\t<MEMOMAX_UNLIMITED>-1</MEMOMAX_UNLIMITED>\n"
    "\t\t<MEMOMAX_DEFAULT>-2</MEMOMAX_DEFAULT>\n"
    "\t\t<NEWS_LOGON>0</NEWS_LOGON>\n"
    "\t\t<NEWS_OPER>1</NEWS_OPER>\n"
    "\t\t<MD_AKILL>0</MD_AKILL>\n"
    "\t\t<MD_EXCLUSION>1</MD_EXCLUSION>\n"
    "\t\t<MD_EXCEPTION>2</MD_EXCEPTION>\n"
    "\t\t<MD_SGLINE>71</MD_SGLINE>\n"
    "\t\t<MD_SQLINE>81</MD_SQLINE>\n"
    "\t\t<MD_SZLINE>90</MD_SZLINE>\n"
    "\t</constants>\n";

// Resets the store on both sides of a test: before, so that leftovers from elsewhere cannot add
// records to an exact comparison, and after, so that nothing stays behind for tests that do not
// use this fixture.
class XmlWriterTest : public ::testing::Test {
protected:
    void SetUp() override { store_reset(); }
    void TearDown() override { store_reset(); }
};

// The two user counters are written even when zero, whereas an empty list leaves no element at
// all, and neither does an unset super-user password.
TEST_F(XmlWriterTest, EmptyStore) {
    EXPECT_EQ(document(), header +
                              "\t<maxusercnt>0</maxusercnt>\n"
                              "\t<maxusertime>0</maxusertime>\n"
                              "</keepnet-db>\n");
}

// The time is negative to show that it is written signed, and the password holds angle brackets to
// show that it is escaped like other text.
TEST_F(XmlWriterTest, SuperUserPasswordOnlyWhenSet) {
    store().maxusercnt = 12;
    store().maxusertime = -5;
    store().has_supass = true;
    password_copy(store().supass, "s<p>");
    EXPECT_EQ(document(), header +
                              "\t<maxusercnt>12</maxusercnt>\n"
                              "\t<maxusertime>-5</maxusertime>\n"
                              "\t<supass>s&lt;p&gt;</supass>\n"
                              "</keepnet-db>\n");
}

// Covers one group and its nickname, with groups written ahead of nicknames. Fields left unset,
// such as the last user mask, must produce no element.
TEST_F(XmlWriterTest, GroupAndNickRecordsByteForByte) {
    NickGroupInfo* ng = nullptr;
    NickInfo* ni = nick_create("caf\xE9", ng);
    ng->id = 7;  // a fixed id keeps the expected text readable
    // The id was changed by hand after nick_create, so the index is emptied rather than left with
    // entries made before the change. The nickname's nickgroup has to be set to the same number,
    // as the next line does.
    store().group_index.clear();
    ni->nickgroup = 7;
    // The value is 0x4006, but the record expects 6: the 0x4000 bit must not reach the document,
    // while the two low bits must.
    ni->status = static_cast<std::int16_t>(0x4000 | 0x0004 | 0x0002);
    // Set but empty, which differs from unset: an empty last_quit element is expected, whereas the
    // untouched last_usermask gives none.
    ni->last_quit = "";
    ni->last_realname = "tab\there";
    ni->time_registered = 100;
    ni->last_seen = 200;
    password_copy(ng->pass, "abc");
    ng->email = "a&b@example.com";
    // The suspension has to exist before its members can be filled in through the arrow, and its
    // presence is what adds the suspendinfo block to the record.
    ng->suspendinfo = SuspendInfo{};
    ng->suspendinfo->who = "root";
    ng->suspendinfo->suspended = 5;
    ng->access = {"*@host"};
    Memo m;
    m.number = 1;
    m.flags = 1;
    m.time = 300;
    m.sender = "bob";
    m.text = "hi";
    ng->memos.memos.push_back(m);

    EXPECT_EQ(document(), header +
                              "\t<maxusercnt>0</maxusercnt>\n"
                              "\t<maxusertime>0</maxusertime>\n"
                              "\t<nickgroupinfo>\n"
                              "\t\t<id>7</id>\n"
                              "\t\t<nicks count='1'>\n"
                              "\t\t\t<array-element>caf&#233;</array-element>\n"
                              "\t\t</nicks>\n"
                              "\t\t<mainnick>0</mainnick>\n"
                              "\t\t<pass>abc</pass>\n"
                              "\t\t<email>a&amp;b@example.com</email>\n"
                              "\t\t<authcode>0</authcode>\n"
                              "\t\t<authset>0</authset>\n"
                              "\t\t<suspendinfo>\n"
                              "\t\t\t<who>root</who>\n"
                              "\t\t\t<suspended>5</suspended>\n"
                              "\t\t\t<expires>0</expires>\n"
                              "\t\t</suspendinfo>\n"
                              "\t\t<flags>0</flags>\n"
                              "\t\t<os_priv>0</os_priv>\n"
                              "\t\t<language>-1</language>\n"
                              "\t\t<timezone>32767</timezone>\n"
                              "\t\t<channelmax>-1</channelmax>\n"
                              "\t\t<access count='1'>\n"
                              "\t\t\t<array-element>*@host</array-element>\n"
                              "\t\t</access>\n"
                              "\t\t<ajoin count='0'>\n"
                              "\t\t</ajoin>\n"
                              "\t\t<memoinfo>\n"
                              "\t\t\t<memos count='1'>\n"
                              "\t\t\t\t<memo>\n"
                              "\t\t\t\t\t<number>1</number>\n"
                              "\t\t\t\t\t<flags>1</flags>\n"
                              "\t\t\t\t\t<time>300</time>\n"
                              "\t\t\t\t\t<sender>bob</sender>\n"
                              "\t\t\t\t\t<text>hi</text>\n"
                              "\t\t\t\t</memo>\n"
                              "\t\t\t</memos>\n"
                              "\t\t\t<memomax>-2</memomax>\n"
                              "\t\t</memoinfo>\n"
                              "\t\t<ignore count='0'>\n"
                              "\t\t</ignore>\n"
                              "\t</nickgroupinfo>\n"
                              "\t<nickinfo>\n"
                              "\t\t<nick>caf&#233;</nick>\n"
                              "\t\t<status>6</status>\n"
                              "\t\t<last_realname>tab&#9;here</last_realname>\n"
                              "\t\t<last_quit></last_quit>\n"
                              "\t\t<time_registered>100</time_registered>\n"
                              "\t\t<last_seen>200</last_seen>\n"
                              "\t\t<nickgroup>7</nickgroup>\n"
                              "\t</nickinfo>\n"
                              "</keepnet-db>\n");
}

// Covers a channel with its optional level table, both lists holding an unused slot, and mode
// locks. Unused slots are still written, so the counts of 2 include them.
TEST_F(XmlWriterTest, ChannelRecordByteForByte) {
    auto ci = channel_create("#chan");
    ci->founder = 3;
    ci->last_topic = "a <b> topic";
    ci->last_topic_setter = "setter";
    ci->flags = CI_FORBIDDEN;
    // All levels start at zero, and zeros are written too. Only the first and last entries of the
    // expected block are changed, so a table shifted by one place would show at either end.
    ci->levels = std::array<std::int16_t, CA_SIZE>{};
    (*ci->levels)[CA_INVITE] = 5;
    (*ci->levels)[CA_AUTOOWNER] = -1;
    ci->access.push_back({0, 0});  // a slot cleared by the integrity pass
    ci->access.push_back({3, 100});
    AutoKick ak;
    ak.mask = "bad!*@*";
    ak.who = "op";
    ak.set = 9;
    ci->akick.push_back(ak);
    ci->akick.push_back(AutoKick{});  // unused slot: no mask, no reason
    ci->mlock_on = "nt";
    ci->mlock_off = "";
    ci->mlock_limit = 10;
    ci->mlock_key = "k";
    // Ownership passes to the store here, so every field has to be set before this line; ci is
    // empty afterwards.
    channel_add(std::move(ci));

    std::string doc = document();
    // Matched as one unbroken run inside the document, so an extra element, a missing one or a
    // different order within the record fails. The unset founder password still gives an empty
    // element, while the second auto-kick has no mask element.
    const std::string expected =
        "\t<channelinfo>\n"
        "\t\t<name>#chan</name>\n"
        "\t\t<founder>3</founder>\n"
        "\t\t<successor>0</successor>\n"
        "\t\t<founderpass></founderpass>\n"
        "\t\t<time_registered>0</time_registered>\n"
        "\t\t<last_used>0</last_used>\n"
        "\t\t<last_topic>a &lt;b&gt; topic</last_topic>\n"
        "\t\t<last_topic_setter>setter</last_topic_setter>\n"
        "\t\t<last_topic_time>0</last_topic_time>\n"
        "\t\t<flags>128</flags>\n"
        "\t\t<levels>\n"
        "\t\t\t<CA_INVITE>5</CA_INVITE>\n"
        "\t\t\t<CA_AKICK>0</CA_AKICK>\n"
        "\t\t\t<CA_SET>0</CA_SET>\n"
        "\t\t\t<CA_UNBAN>0</CA_UNBAN>\n"
        "\t\t\t<CA_AUTOOP>0</CA_AUTOOP>\n"
        "\t\t\t<CA_AUTODEOP>0</CA_AUTODEOP>\n"
        "\t\t\t<CA_AUTOVOICE>0</CA_AUTOVOICE>\n"
        "\t\t\t<CA_OPDEOP>0</CA_OPDEOP>\n"
        "\t\t\t<CA_ACCESS_LIST>0</CA_ACCESS_LIST>\n"
        "\t\t\t<CA_CLEAR>0</CA_CLEAR>\n"
        "\t\t\t<CA_NOJOIN>0</CA_NOJOIN>\n"
        "\t\t\t<CA_ACCESS_CHANGE>0</CA_ACCESS_CHANGE>\n"
        "\t\t\t<CA_MEMO>0</CA_MEMO>\n"
        "\t\t\t<CA_VOICE>0</CA_VOICE>\n"
        "\t\t\t<CA_AUTOHALFOP>0</CA_AUTOHALFOP>\n"
        "\t\t\t<CA_HALFOP>0</CA_HALFOP>\n"
        "\t\t\t<CA_AUTOPROTECT>0</CA_AUTOPROTECT>\n"
        "\t\t\t<CA_PROTECT>0</CA_PROTECT>\n"
        "\t\t\t<CA_AUTOOWNER>-1</CA_AUTOOWNER>\n"
        "\t\t</levels>\n"
        "\t\t<chanaccesslist count='2'>\n"
        "\t\t\t<chanaccess>\n"
        "\t\t\t\t<nickgroup>0</nickgroup>\n"
        "\t\t\t\t<level>0</level>\n"
        "\t\t\t</chanaccess>\n"
        "\t\t\t<chanaccess>\n"
        "\t\t\t\t<nickgroup>3</nickgroup>\n"
        "\t\t\t\t<level>100</level>\n"
        "\t\t\t</chanaccess>\n"
        "\t\t</chanaccesslist>\n"
        "\t\t<akicklist count='2'>\n"
        "\t\t\t<akick>\n"
        "\t\t\t\t<mask>bad!*@*</mask>\n"
        "\t\t\t\t<who>op</who>\n"
        "\t\t\t\t<set>9</set>\n"
        "\t\t\t\t<lastused>0</lastused>\n"
        "\t\t\t</akick>\n"
        "\t\t\t<akick>\n"
        "\t\t\t\t<who></who>\n"
        "\t\t\t\t<set>0</set>\n"
        "\t\t\t\t<lastused>0</lastused>\n"
        "\t\t\t</akick>\n"
        "\t\t</akicklist>\n"
        "\t\t<mlock_on>nt</mlock_on>\n"
        "\t\t<mlock_off></mlock_off>\n"
        "\t\t<mlock_limit>10</mlock_limit>\n"
        "\t\t<mlock_key>k</mlock_key>\n"
        "\t\t<mlock_joindelay>0</mlock_joindelay>\n"
        "\t\t<memoinfo>\n"
        "\t\t\t<memos count='0'>\n"
        "\t\t\t</memos>\n"
        "\t\t\t<memomax>-2</memomax>\n"
        "\t\t</memoinfo>\n"
        "\t</channelinfo>\n";
    EXPECT_NE(doc.find(expected), std::string::npos) << doc;
    EXPECT_EQ(xml_problems(doc), "");
}

// Adds the masks in the reverse of the expected order: type 90 goes in first, yet type 81 must be
// written first. News comes before the masks and server statistics close the document.
TEST_F(XmlWriterTest, NewsMasksAndServersInTypeOrder) {
    auto sz = std::make_unique<MaskData>();
    sz->num = 1;
    sz->mask = "10.0.0.1";
    sz->limit = -1;
    maskdata_add(MD_SZLINE, std::move(sz));
    auto sq = std::make_unique<MaskData>();
    // Neither mask nor limit is set on this one, and neither element may appear; the other entry
    // has both, with its limit of -1 written signed.
    sq->num = 2;
    sq->reason = "r";
    maskdata_add(MD_SQLINE, std::move(sq));
    auto news = std::make_unique<NewsItem>();
    news->type = NEWS_OPER;
    news->num = 4;
    news->who = "admin";
    news_add(std::move(news));
    auto ss = std::make_unique<ServerStats>();
    ss->name = "irc.example.net";
    store().servers.push_front(std::move(ss));

    std::string doc = document();
    // Drops the opening block by length alone, so this test checks only what follows it.
    std::string tail = doc.substr(header.size());
    EXPECT_EQ(tail,
              "\t<maxusercnt>0</maxusercnt>\n"
              "\t<maxusertime>0</maxusertime>\n"
              "\t<news>\n"
              "\t\t<type>1</type>\n"
              "\t\t<num>4</num>\n"
              "\t\t<who>admin</who>\n"
              "\t\t<time>0</time>\n"
              "\t</news>\n"
              "\t<maskdata type='81'>\n"
              "\t\t<num>2</num>\n"
              "\t\t<reason>r</reason>\n"
              "\t\t<who></who>\n"
              "\t\t<time>0</time>\n"
              "\t\t<expires>0</expires>\n"
              "\t\t<lastused>0</lastused>\n"
              "\t</maskdata>\n"
              "\t<maskdata type='90'>\n"
              "\t\t<num>1</num>\n"
              "\t\t<mask>10.0.0.1</mask>\n"
              "\t\t<limit>-1</limit>\n"
              "\t\t<who></who>\n"
              "\t\t<time>0</time>\n"
              "\t\t<expires>0</expires>\n"
              "\t\t<lastused>0</lastused>\n"
              "\t</maskdata>\n"
              "\t<serverstats>\n"
              "\t\t<name>irc.example.net</name>\n"
              "\t\t<t_join>0</t_join>\n"
              "\t\t<t_quit>0</t_quit>\n"
              "\t</serverstats>\n"
              "</keepnet-db>\n");
    EXPECT_EQ(xml_problems(doc), "");
}

// Pairs of raw input and expected text. Quotes stay as they are, since only the angle brackets and
// the ampersand have named escapes; control bytes and bytes from 0x7F up become decimal
// references.
TEST(XmlQuotebuf, EscapesByteByByte) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The inputs with NUL bytes are built with an explicit length, because construction from a
    // plain literal would stop at the first NUL. With 5 bytes, a, NUL, b, NUL, NUL, the first NUL
    // becomes a reference and the last two vanish.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"<a & 'b' \"c\">", "&lt;a &amp; 'b' \"c\"&gt;"},
        {"\t\r\n", "&#9;&#13;&#10;"},
        {"\x7F\x80\xFF\xE9", "&#127;&#128;&#255;&#233;"},
        {std::string("a\0b\0\0", 5), "a&#0;b"},  // inner NUL kept, trailing dropped
        {std::string("\0\0", 2), ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xml_quotebuf(c.in.data(), c.in.size()), c.out);
    }
}

// Every byte value at every place of a text that spans several eight-byte
// words, against the escaping written out byte by byte.
TEST(XmlQuotebuf, EachByteIsEscapedWhereverItStands) {
    // A deliberately simple second statement of the rules, kept independent of the function under
    // test. The parameter is unsigned so that bytes from 0x80 up compare as large values and print
    // as 128 to 255, not as negative numbers.
    auto escaped = [](unsigned char b) -> std::string {
        if (b < 0x20 || b > 0x7E) return "&#" + std::to_string(b) + ";";
        if (b == '<') return "&lt;";
        if (b == '>') return "&gt;";
        if (b == '&') return "&amp;";
        return std::string(1, static_cast<char>(b));
    };
    const std::string plain = "abcdefghijklmnopq'\"";  // 19 bytes: two words and a tail
    // Starts at 1 because a NUL in the last place would be dropped as padding instead of escaped,
    // which this expectation does not model. The counter is wider than a byte, so it can reach 256
    // and end the loop.
    for (unsigned b = 1; b < 256; ++b) {
        for (std::size_t at = 0; at < plain.size(); ++at) {
            std::string in = plain;
            in[at] = static_cast<char>(b);
            std::string expected = plain.substr(0, at) + escaped(static_cast<unsigned char>(b)) + plain.substr(at + 1);
            // Fatal on purpose: one broken byte value could otherwise fail at all 19 places, for
            // up to 255 values.
            ASSERT_EQ(xml_quotebuf(in.data(), in.size()), expected) << "byte " << b << " at " << at;
        }
    }
}

// The password has a NUL as its fifth byte, so code that treats it as a C string would keep only
// four bytes. The full length has to survive, ending with the reference for 16.
TEST(XmlQuotebuf, BinaryPasswordKeepsInnerNulAndDropsPadding) {
    Password p;
    const unsigned char bytes[16] = {1, 2, 3, 4, 0, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    password_copy_bytes(p, bytes, sizeof bytes);
    unsigned char field[Password::capacity];  // the whole field, padding included
    for (std::size_t i = 0; i < sizeof field; ++i) field[i] = p[i];
    EXPECT_EQ(xml_quotebuf(field, sizeof field),
              "&#1;&#2;&#3;&#4;&#0;&#6;&#7;&#8;&#9;&#10;&#11;&#12;&#13;&#14;&#15;&#16;");
}

// Pins the exact place of the cut. Each ampersand grows to five bytes, so 1228 copies make 6140
// bytes; after 1227 copies, at 6135, one more is still accepted, and at 6140 the function stops.
// Whole escapes are kept, never part of one.
TEST(XmlQuotebuf, OverlongResultIsCutWithAWarning) {
    std::string amps(2000, '&');
    ::testing::internal::CaptureStderr();
    std::string out(xml_quotebuf(amps.data(), amps.size()));
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string expected;
    for (int i = 0; i < 1228; ++i) expected += "&amp;";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(err.rfind("warning: xml_quotebuf(", 0), 0u) << err;
    // The number in the warning is the input length, 2000, not the length of the cut result.
    EXPECT_NE(err.find(",2000) result too long, truncated"), std::string::npos) << err;
    EXPECT_EQ(err.back(), 'd');  // no newline after the warning

    // Just below the limit nothing is cut.
    std::string fits(6139, 'x');
    ::testing::internal::CaptureStderr();
    // Plain letters do not grow, so 6139 bytes in give 6139 bytes out, one less than the 6140
    // reached above, and no warning may appear.
    EXPECT_EQ(xml_quotebuf(fits.data(), fits.size()).size(), 6139u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Follows the same cut through a whole document: the writer must go on after it, close the element
// and leave well-formed XML.
TEST_F(XmlWriterTest, LongTextInTheDocumentIsCutNotOverrun) {
    NickGroupInfo* ng = nullptr;
    nick_create("n", ng);
    ng->info = std::string(10000, '<');
    ::testing::internal::CaptureStderr();
    std::string doc = document();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("result too long"), std::string::npos);
    EXPECT_EQ(xml_problems(doc), "");
    // The 6 is the length of the opening info tag, so start points at the first byte of the text
    // itself.
    std::size_t start = doc.find("<info>") + 6;
    std::size_t end = doc.find("</info>");
    // Each bracket grows to four bytes, and 1535 times 4 is again 6140. After 1534 copies, at
    // 6136, one more still passes.
    EXPECT_EQ(end - start, 1535u * 4);  // 1535 copies of &lt; pass the check
}

// Uses /dev/full, a Linux device that opens normally and refuses every write for lack of space.
TEST_F(XmlWriterTest, FailedStreamIsReported) {
    NickGroupInfo* ng = nullptr;
    nick_create("somebody", ng);
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::string error;
    // A document this short may sit wholly in the stream's buffer, so the failure may only show on
    // a flush. It has to be noticed before write_document returns, as the result is checked ahead
    // of fclose.
    EXPECT_FALSE(write_document(full, error));
    EXPECT_FALSE(error.empty());
    std::fclose(full);
}

}  // namespace

namespace {

TEST_F(XmlWriterTest, CountsMatchTheElementsWrittenBeyondSixteenBits) {
    // A hostile source can give one group more names than a 16-bit count
    // holds; the count must still say how many elements follow.
    NickGroupInfo* ng = nullptr;
    nick_create("big", ng);
    // With the name from nick_create this makes 70001. Kept in 16 bits, that would wrap to 4465
    // while all the elements still followed.
    for (int i = 0; i < 70000; ++i) nickgroup_add_nick(*ng, "n" + std::to_string(i));
    // 40000 fits an unsigned 16-bit count but not a signed one, where it would turn negative, so
    // this list catches the signed case that the names alone might not.
    ng->memos.memos.resize(40000);
    std::string doc = document();
    EXPECT_NE(doc.find("<nicks count='70001'>"), std::string::npos);
    EXPECT_NE(doc.find("<memos count='40000'>"), std::string::npos);
    std::size_t elements = 0;
    for (std::size_t at = doc.find("<array-element>"); at != std::string::npos;
         at = doc.find("<array-element>", at + 1)) {
        ++elements;
    }
    // The group's other string lists are empty and memos use a different element, so every
    // array-element found belongs to the nicks list and must match its stated count.
    EXPECT_EQ(elements, 70001u);
}

}  // namespace
