// Raw records (little-endian memory images) and the record runs that the
// binary formats share.
#include "converter/readers/raw_record.hpp"

#include <gtest/gtest.h>

#include <string>

#include "converter/errors.hpp"
#include "testdata/raw_record_write.hpp"
#include "tests/support/process.hpp"

namespace {

using testing_support::read_file;
using testing_support::TempDir;

TEST(RawRecord, FieldsRoundTripLittleEndian) {
    TempDir dir;
    std::string path = (dir.path() / "raw.db").string();
    DbHandle w = dbf_open_write(path, 5);
    ASSERT_TRUE(w);
    RawImage image(48);
    image.u32(0, 0x01020304).u16(4, 0xFFFE).u8(6, 0x7F).present(8, true).present(12, false);
    // The text fields cover bytes 16 to 47 without a gap: one shorter than its width, one filling
    // it, one empty.
    image.text(16, 8, "abc").text(24, 8, "12345678").text(32, 16, "");
    ASSERT_EQ(dbf_write_raw(image, *w), 0);
    ASSERT_EQ(dbf_close(w), 0);
    // The version word is big-endian, the image's integers little-endian.
    std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 4u + 48u);
    // The explicit length is needed because the literal begins with NUL bytes, where a plain
    // conversion would stop.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\0\0\0\x05\x04\x03\x02\x01", 8));

    DbHandle r = dbf_open_read(path);
    ASSERT_TRUE(r);
    // The version word has to be read first, or the record would start four bytes too early.
    dbf_get_u32(*r);
    RawRecord rec = dbf_get_raw(*r, 48);
    EXPECT_EQ(rec.u32(0), 0x01020304u);
    EXPECT_EQ(rec.u16(4), 0xFFFEu);
    // The same two bytes as above: 65534 - 65536 = -2.
    EXPECT_EQ(rec.s16(4), -2);
    EXPECT_EQ(rec.u8(6), 0x7F);
    EXPECT_TRUE(rec.present(8));
    EXPECT_FALSE(rec.present(12));
    EXPECT_EQ(rec.text(16, 8), "abc");
    EXPECT_EQ(rec.text(24, 8), "12345678");  // no NUL: the whole field
    EXPECT_EQ(rec.text(32, 16), "");
    // This would need bytes 46 to 49, but the record ends at byte 47.
    EXPECT_THROW(rec.u32(46), std::out_of_range);
}

TEST(RawRecord, ShortRecordIsAReadError) {
    TempDir dir;
    DbHandle r = dbf_open_read(dir.write("short.db", std::string(10, 'x')).string());
    ASSERT_TRUE(r);
    try {
        dbf_get_raw(*r, 11);
        FAIL() << "no error";
    } catch (const FatalError& e) {
        // Only the fixed part is compared, since the message also holds the temporary path.
        EXPECT_NE(std::string(e.what()).find("Read error on "), std::string::npos) << e.what();
    }
}

TEST(RecordRuns, IntroducingBytes) {
    struct Case {
        std::string bytes;
        int records;      // records seen before the run ends
        bool corrupt;
    };
    // A 1 introduces a record and a 0 ends the run. For the bytes 1, 2 the first call counts a
    // record and the second throws, so records is 1 and corrupt is true.
    const Case cases[] = {
        {std::string("\0", 1), 0, false},
        {std::string("\1\1\0", 3), 2, false},
        {std::string("\1\2", 2), 1, true},
        {std::string("\1", 1), 1, true},  // end of file inside the run
        {"", 0, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        DbHandle r = dbf_open_read(dir.write("runs.db", c.bytes).string());
        ASSERT_TRUE(r);
        // Declared outside the try block so that the count reached before an exception can still
        // be checked.
        int records = 0;
        bool corrupt = false;
        try {
            while (dbf_next_in_run(*r)) ++records;
        } catch (const FatalError& e) {
            corrupt = true;
            EXPECT_NE(std::string(e.what()).find("is corrupt, aborting.\n"), std::string::npos);
        }
        EXPECT_EQ(records, c.records);
        EXPECT_EQ(corrupt, c.corrupt);
    }
}

}  // namespace
