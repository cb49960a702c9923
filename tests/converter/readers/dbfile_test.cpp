// The binary primitives: exact byte layout, short reads, version checks and
// the temporary-file discipline of the write side.
#include "testdata/dbfile_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "converter/errors.hpp"
#include "tests/support/process.hpp"

namespace {

using testing_support::read_file;
using testing_support::TempDir;
namespace fs = std::filesystem;

// Checks the binary file primitives byte by byte, in both directions. written() runs a callback on
// a fresh write handle and returns what reached the file, ReadFixture opens a file with chosen
// content, and bytes() spells out such content, NULs included. Output of written() can be fed back
// through ReadFixture for a round trip, with four bytes put in front where a test wants a version
// word. Failures come in two styles: dbf_read_ functions return -1, while dbf_get_ functions and
// dbf_open_source throw FatalError. The write tests follow a handle from its temporary file to
// dbf_close, dbf_abort or plain destruction.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

// Writes through a write handle and returns the file's bytes after the
// 4-byte version word.
template <class Write>
std::string written(Write write) {
    TempDir dir;
    std::string path = (dir.path() / "x.db").string();
    // Four different bytes make the check below sensitive to the byte order of the version word.
    DbHandle f = dbf_open(path, "w", 0x01020304);
    EXPECT_TRUE(f);
    write(*f);
    // The file has to be closed before it is read back, since the data goes to a temporary name
    // until then.
    EXPECT_EQ(dbf_close(f), 0);
    std::string all = read_file(path);
    EXPECT_EQ(all.substr(0, 4), bytes({1, 2, 3, 4}));
    return all.substr(4);
}

// A read handle on a file holding exactly `content`.
struct ReadFixture {
    // Members are destroyed in reverse order, so the handle goes before the directory that holds
    // its file. Swapping the two declarations would reverse that.
    TempDir dir;
    DbHandle f;
    explicit ReadFixture(const std::string& content) {
        // No version word is consumed here, so reading starts at the first byte of the content. A
        // test that supplies a version must read or skip it itself.
        f = dbf_open_read(dir.write("r.db", content).string());
        // A fatal ASSERT cannot be used in a constructor, because it returns from the function.
        EXPECT_TRUE(f);
    }
};

TEST(DbFileLayout, EachPrimitiveWritesItsBytesBigEndian) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*write)(DbFile&);
        std::string expected;
    };
    // A string's length word counts its closing NUL: "ab" is stored with length 3 and the empty
    // string with length 1. That leaves length 0 free to mean a null string, so the two stay
    // distinct in the file. The raw block has neither a length word nor a terminator.
    const Case cases[] = {
        {"u8 keeps the low byte", [](DbFile& f) { dbf_write_u8(0x1FE, f); }, bytes({0xFE})},
        {"flag writes 1 for true", [](DbFile& f) { dbf_write_flag(true, f); }, bytes({1})},
        {"flag writes 0 for false", [](DbFile& f) { dbf_write_flag(false, f); }, bytes({0})},
        {"u16", [](DbFile& f) { dbf_write_u16(0xABCD, f); }, bytes({0xAB, 0xCD})},
        {"u32", [](DbFile& f) { dbf_write_u32(0x89ABCDEF, f); }, bytes({0x89, 0xAB, 0xCD, 0xEF})},
        {"time64 has a zero high word", [](DbFile& f) { dbf_write_time64(0x12345678, f); },
         bytes({0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78})},
        {"null string", [](DbFile& f) { dbf_write_str(std::nullopt, f); }, bytes({0, 0})},
        {"empty string", [](DbFile& f) { dbf_write_str("", f); }, bytes({0, 1, 0})},
        {"ab", [](DbFile& f) { dbf_write_str("ab", f); }, bytes({0, 3, 'a', 'b', 0})},
        {"raw block", [](DbFile& f) { dbf_write_block("\x00\x01z", 3, f); }, bytes({0, 1, 'z'})},
    };
    for (const Case& c : cases) EXPECT_EQ(written(c.write), c.expected) << c.what;
}

TEST(DbFileLayout, LongTextIsCutTo65534Bytes) {
    std::string text(70000, 'q');
    std::string out = written([&](DbFile& f) { dbf_write_str(text, f); });
    // The 16-bit length word can hold at most 65535, and one of those bytes is the NUL. Of the
    // 70000 characters 65534 therefore remain, and the length reads FF FF.
    ASSERT_EQ(out.size(), 2u + 65535u);
    EXPECT_EQ(out.substr(0, 2), bytes({0xFF, 0xFF}));
    EXPECT_EQ(out.back(), '\0');

    // The four zeros stand where the version word would be, and dbf_skip passes over them before
    // the string is read.
    ReadFixture r(bytes({0, 0, 0, 0}) + out);
    dbf_skip(*r.f, 4);
    Text back;
    ASSERT_EQ(dbf_read_str(back, *r.f), 0);
    EXPECT_EQ(*back, std::string(65534, 'q'));
}

TEST(DbFileRead, ValuesRoundTrip) {
    std::string out = written([](DbFile& f) {
        dbf_write_u8(200, f);
        dbf_write_flag(true, f);
        dbf_write_u16(65535, f);
        dbf_write_u32(0xFFFFFFFE, f);
        dbf_write_time64(1234567890, f);
        dbf_write_str(std::nullopt, f);
        dbf_write_str("", f);
        dbf_write_str("hello", f);
    });
    // written() has cut off the version word, so another one is put in front here and read back as
    // 9.
    ReadFixture r(bytes({0, 0, 0, 9}) + out);
    // The destinations differ in width and sign from the values written, which shows that the read
    // functions convert to the type of the variable they fill.
    std::int32_t version = 0, u8 = 0, flag = 0;
    std::int16_t s16 = 0;
    std::uint32_t u32 = 0, t = 0;
    ASSERT_EQ(dbf_read_u32(version, *r.f), 0);
    EXPECT_EQ(version, 9);
    ASSERT_EQ(dbf_read_u8(u8, *r.f), 0);
    EXPECT_EQ(u8, 200);
    ASSERT_EQ(dbf_read_flag(flag, *r.f), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(dbf_read_u16(s16, *r.f), 0);
    EXPECT_EQ(s16, -1);  // the same bytes as 65535, into a signed field
    ASSERT_EQ(dbf_read_u32(u32, *r.f), 0);
    EXPECT_EQ(u32, 0xFFFFFFFEu);
    ASSERT_EQ(dbf_read_time64(t, *r.f), 0);
    EXPECT_EQ(t, 1234567890u);
    // The variable starts with a text, so the check below proves that reading a null string clears
    // it.
    Text none = "x", empty, text;
    ASSERT_EQ(dbf_read_str(none, *r.f), 0);
    ASSERT_EQ(dbf_read_str(empty, *r.f), 0);
    ASSERT_EQ(dbf_read_str(text, *r.f), 0);
    EXPECT_FALSE(none.has_value());
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, "");
    EXPECT_EQ(text, "hello");
    // Every byte has been consumed by now. One more read fails, so no earlier read took too
    // little.
    EXPECT_EQ(dbf_read_u8(u8, *r.f), -1);
}

TEST(DbFileRead, FlagIsOneForAnyNonZeroByte) {
    ReadFixture r(bytes({0x80, 0x00, 0x02}));
    // The starting value 7 is neither result, so a flag that was not stored would be noticed.
    std::int32_t a = 7, b = 7, c = 7;
    ASSERT_EQ(dbf_read_flag(a, *r.f), 0);
    ASSERT_EQ(dbf_read_flag(b, *r.f), 0);
    ASSERT_EQ(dbf_read_flag(c, *r.f), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 1);
}

TEST(DbFileRead, StringWithoutNulIsKeptWhole) {
    // The first string has length 3 and no NUL, and all three bytes are its text. The second has
    // length 4 but ends at the NUL after x. It is read correctly only if the first took exactly
    // its three bytes.
    ReadFixture r(bytes({0, 3, 'a', 'b', 'c', 0, 4, 'x', 0, 'y', 'z'}));
    Text first, second;
    ASSERT_EQ(dbf_read_str(first, *r.f), 0);
    EXPECT_EQ(first, "abc");
    ASSERT_EQ(dbf_read_str(second, *r.f), 0);
    EXPECT_EQ(second, "x");  // text ends at the first NUL
}

TEST(DbFileRead, ShortReadsFailAndLeaveTheDestination) {
    struct Case {
        const char* what;
        std::string content;
        int (*read)(DbFile&);  // returns the primitive's result; checks the destination
    };
    // Each destination is preset with a value that the available bytes would not produce. The
    // inputs stop just short, such as 3 bytes of 4 or 7 of 8, so a reader that stored what it got
    // before noticing the end would overwrite the preset.
    const Case cases[] = {
        {"u32 with 3 bytes", bytes({1, 2, 3}),
         [](DbFile& f) {
             std::uint32_t v = 77;
             int rc = dbf_read_u32(v, f);
             EXPECT_EQ(v, 77u);
             return rc;
         }},
        {"u16 with 1 byte", bytes({1}),
         [](DbFile& f) {
             std::uint16_t v = 77;
             int rc = dbf_read_u16(v, f);
             EXPECT_EQ(v, 77u);
             return rc;
         }},
        {"u8 at end of file", "",
         [](DbFile& f) {
             std::int32_t v = 77;
             int rc = dbf_read_u8(v, f);
             EXPECT_EQ(v, 77);
             return rc;
         }},
        {"time64 with 7 bytes", bytes({0, 0, 0, 0, 1, 2, 3}),
         [](DbFile& f) {
             std::uint32_t v = 77;
             int rc = dbf_read_time64(v, f);
             EXPECT_EQ(v, 77u);
             return rc;
         }},
        {"string shorter than its length", bytes({0, 5, 'a', 'b'}),
         [](DbFile& f) {
             // The length word is complete and announces 5 bytes, but 2 follow. The old text must
             // survive even though the length was read.
             Text v = "keep";
             int rc = dbf_read_str(v, f);
             EXPECT_EQ(v, "keep");
             return rc;
         }},
        {"string without its length", bytes({0}),
         [](DbFile& f) {
             Text v = "keep";
             int rc = dbf_read_str(v, f);
             EXPECT_EQ(v, "keep");
             return rc;
         }},
        {"block", bytes({'a', 'b'}),
         [](DbFile& f) {
             // The two bytes that do exist must not be copied into the buffer either: a short
             // block is refused as a whole.
             char v[4] = {'k', 'e', 'e', 'p'};
             int rc = dbf_read_block(v, sizeof v, f);
             EXPECT_EQ(std::string(v, 4), "keep");
             return rc;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadFixture r(c.content);
        EXPECT_EQ(c.read(*r.f), -1);
    }
}

TEST(DbFileRead, CheckedReadsNameTheFile) {
    // The length announces 9 bytes and 1 is there, so the checked read has to throw.
    ReadFixture r(bytes({0, 9, 'a'}));
    try {
        dbf_get_str(*r.f);
        FAIL() << "no error";
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()), "Read error on " + r.f->filename + "\n");
    }
}

TEST(DbFileRead, TextFieldEndsAtFirstNulOrUsesAllBytes) {
    // The six-byte field is consumed whole although its text ends after "ab"; otherwise the next
    // field would not begin at "wxyz". That one fills its four bytes and has no NUL to stop at.
    ReadFixture r(std::string("ab\0\0cd", 6) + "wxyz");
    EXPECT_EQ(dbf_get_text_field(*r.f, 6), "ab");
    EXPECT_EQ(dbf_get_text_field(*r.f, 4), "wxyz");
}

TEST(DbFileRead, RemainingCountsDownToZero) {
    ReadFixture r(bytes({1, 2, 3, 4, 5}));
    EXPECT_EQ(dbf_remaining(*r.f), 5u);
    // A 32-bit value takes four of the five bytes, and the single byte read next takes the last.
    dbf_get_u32(*r.f);
    EXPECT_EQ(dbf_remaining(*r.f), 1u);
    dbf_get_u8(*r.f);
    EXPECT_EQ(dbf_remaining(*r.f), 0u);
}

// A file larger than the reader's read-ahead: strings and numbers that
// straddle its refills, and blocks larger than it, come back byte for byte.
TEST(DbFileRead, LargeFileReadsAcrossRefills) {
    // The letters run through all 26 before they repeat, and the seed shifts the start. A lost,
    // doubled or misplaced byte therefore changes the result in nearly all cases.
    auto pattern = [](std::size_t n, int seed) {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + static_cast<std::size_t>(seed)) % 26);
        return s;
    };
    std::vector<std::string> texts;
    // The lengths fall from 65534 by 997 each, down to 54567, so the strings end at irregular
    // offsets and not at a repeating distance from the refills.
    for (int i = 0; i < 12; ++i) texts.push_back(pattern(65534 - static_cast<std::size_t>(i) * 997, i));
    std::string big = pattern(700 * 1024, 99);
    std::string out = written([&](DbFile& f) {
        for (const std::string& t : texts) {
            dbf_write_str(t, f);
            // The number depends on the length of the text before it, so reading it correctly also
            // confirms the position after that string.
            dbf_write_u32(static_cast<std::uint32_t>(t.size()) * 3, f);
        }
        dbf_write_block(big.data(), big.size(), f);
        dbf_write_u16(0xBEEF, f);
        dbf_write_block(big.data(), 1000, f);
    });
    ReadFixture r(out);
    for (const std::string& t : texts) {
        Text got;
        ASSERT_EQ(dbf_read_str(got, *r.f), 0);
        EXPECT_EQ(got, t);
        EXPECT_EQ(dbf_get_u32(*r.f), t.size() * 3);
    }
    std::string block(big.size(), '\0');
    ASSERT_EQ(dbf_read_block(block.data(), block.size(), *r.f), 0);
    EXPECT_EQ(block, big);
    EXPECT_EQ(dbf_get_u16(*r.f), 0xBEEF);
    EXPECT_EQ(dbf_remaining(*r.f), 1000u);
    // One byte more than the remaining 1000 is requested. The failed read must change neither the
    // buffer nor the position, because the next read asks for exactly 1000 bytes and has to get
    // them.
    std::string tail(1001, 'x');
    EXPECT_EQ(dbf_read_block(tail.data(), tail.size(), *r.f), -1);  // one byte past the end
    EXPECT_EQ(tail, std::string(1001, 'x'));
    ASSERT_EQ(dbf_read_block(tail.data(), 1000, *r.f), 0);
    EXPECT_EQ(tail.substr(0, 1000), big.substr(0, 1000));
    std::int32_t none = 0;
    EXPECT_EQ(dbf_read_u8(none, *r.f), -1);
}

// dbf_open_source's outcome for a file with the given content, bounds 5..7.
std::string open_source_outcome(const std::string& content, std::int32_t lowest = 5, std::int32_t highest = 7) {
    TempDir dir;
    dir.write("f.db", content);
    try {
        std::int32_t version = 0;
        DbHandle f = dbf_open_source(dir.path().string(), "f.db", lowest, highest, &version);
        // The position is part of the outcome: after success the handle must stand right behind
        // the version word, at 4.
        return "ok " + std::to_string(version) + " at " + std::to_string(f->position);
    } catch (const FatalError& e) {
        // The temporary directory has a different name in each run, so it is replaced by DIR to
        // make the message comparable.
        std::string m = e.what();
        auto at = m.find(dir.path().string());
        if (at != std::string::npos) m.replace(at, dir.path().string().size(), "DIR");
        return m;
    }
}

TEST(DbFileSource, VersionBounds) {
    struct Case {
        std::string content;
        std::int32_t lowest, highest;
        std::string expected;
    };
    // Both bounds are inclusive: 5 and 7 pass, 4 and 8 do not. Bytes after the version word, like
    // the 9 in the second case, do not matter. Fewer than four bytes, even none at all, give the
    // error about reading the version, not the one about a wrong version.
    const Case cases[] = {
        {bytes({0, 0, 0, 5}), 5, 7, "ok 5 at 4"},
        {bytes({0, 0, 0, 7, 9}), 5, 7, "ok 7 at 4"},
        {bytes({0, 0, 0, 4}), 5, 7, "Wrong version number on DIR/f.db\n"},
        {bytes({0, 0, 0, 8}), 5, 7, "Wrong version number on DIR/f.db\n"},
        {bytes({0xFF, 0xFF, 0xFF, 0xFF}), 5, 7, "Wrong version number on DIR/f.db\n"},
        {bytes({0xFF, 0xFF, 0xFF, 0xFF}), -1, 3, "ok -1 at 4"},  // compared as signed
        {bytes({0, 0, 5}), 5, 7, "Error reading version number on DIR/f.db\n"},
        {"", 5, 7, "Error reading version number on DIR/f.db\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(open_source_outcome(c.content, c.lowest, c.highest), c.expected);
}

TEST(DbFileSource, MissingFileNamesPathAndReason) {
    TempDir dir;
    try {
        // The bounds play no part here, since opening fails before a version could be read.
        dbf_open_source(dir.path().string(), "nope.db", 1, 1);
        FAIL() << "opened a missing file";
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Can't open " + (dir.path() / "nope.db").string() + " for reading: No such file or directory\n");
    }
}

TEST(DbFileOpen, UnknownModeIsEinval) {
    TempDir dir;
    // Cleared first, so that the value checked below must come from this call and not from an
    // earlier one.
    errno = 0;
    EXPECT_FALSE(dbf_open((dir.path() / "x").string(), "a", 1));
    EXPECT_EQ(errno, EINVAL);
    // The mode has to be refused before anything is created on disk.
    EXPECT_FALSE(fs::exists(dir.path() / "x"));
}

TEST(DbFileOpen, ReadOfMissingFileKeepsOpenError) {
    TempDir dir;
    errno = 0;
    EXPECT_FALSE(dbf_open((dir.path() / "missing").string(), "r", 0));
    // The cause set by the failed open must still be in errno when the caller gets the empty
    // handle.
    EXPECT_EQ(errno, ENOENT);
}

TEST(DbFileWrite, NameOf1023CharactersIsTooLong) {
    // Short components, so that only our own limit can refuse the name.
    std::string path = "/tmp";
    while (path.size() + 101 <= 1023) path += "/" + std::string(100, 'n');
    path += "/" + std::string(1023 - path.size() - 1, 'f');
    ASSERT_EQ(path.size(), 1023u);
    errno = 0;
    EXPECT_FALSE(dbf_open_write(path, 1));
    // None of these directories is created, so a call that reached the file system would report a
    // missing path instead.
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(DbFileWrite, RealFileAppearsOnlyAtClose) {
    TempDir dir;
    fs::path path = dir.path() / "nick.db";
    dir.write("nick.db", "old contents");
    // A temporary file left by an earlier run must neither block the open nor leak into the new
    // contents.
    dir.write("nick.db.new", "stale leftover");
    DbHandle f = dbf_open_write(path.string(), 13);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->tempname, path.string() + ".new");
    dbf_write_str("data", *f);
    // The data written so far is not visible under the real name, so a reader still finds the
    // complete old file.
    EXPECT_EQ(read_file(path), "old contents");
    ASSERT_EQ(dbf_close(f), 0);
    EXPECT_FALSE(f);
    // Version 13, then length 5 for "data" with its NUL. Nothing of the old contents or the
    // leftover remains.
    EXPECT_EQ(read_file(path), bytes({0, 0, 0, 13, 0, 5, 'd', 'a', 't', 'a', 0}));
    EXPECT_FALSE(fs::exists(path.string() + ".new"));
}

TEST(DbFileWrite, AbortKeepsTheOldFileAndRemovesTheTemporary) {
    TempDir dir;
    fs::path path = dir.path() / "chan.db";
    dir.write("chan.db", "old");
    DbHandle f = dbf_open_write(path.string(), 16);
    ASSERT_TRUE(f);
    dbf_write_u32(1, *f);
    // A caller usually aborts because something failed. The abort must not disturb errno, so that
    // the original cause can still be reported afterwards.
    errno = EPERM;
    dbf_abort(f);
    EXPECT_EQ(errno, EPERM);
    EXPECT_FALSE(f);
    EXPECT_EQ(read_file(path), "old");
    EXPECT_FALSE(fs::exists(path.string() + ".new"));
}

// A handle that goes out of scope without dbf_close behaves like an aborted one: the real file is
// never created and the temporary is removed.
TEST(DbFileWrite, DroppedHandleLeavesNoTemporary) {
    TempDir dir;
    fs::path path = dir.path() / "oper.db";
    { DbHandle f = dbf_open_write(path.string(), 13); }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path.string() + ".new"));
}

TEST(DbFileWrite, FileModeFollowsTheCreationMask) {
    TempDir dir;
    fs::path path = dir.path() / "m.db";
    // The mask belongs to the whole process, so it is restored right after the open and before the
    // ASSERT, which could leave the test early.
    mode_t old = ::umask(027);
    DbHandle f = dbf_open_write(path.string(), 1);
    ::umask(old);
    ASSERT_TRUE(f);
    ASSERT_EQ(dbf_close(f), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The usual 0666 without the bits of 027 is 0640. The & 0777 strips the file type from
    // st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(DbFileClose, SecondCloseFailsAndChangesNothing) {
    TempDir dir;
    DbHandle f = dbf_open_read(dir.write("r.db", "x").string());
    ASSERT_TRUE(f);
    // Closing the stream behind the handle's back and clearing the pointer puts the handle into
    // the state of one already closed.
    std::fclose(f->stream);
    f->stream = nullptr;
    errno = 0;
    EXPECT_EQ(dbf_close(f), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(f);  // still allocated: the caller aborts it
    // The abort has to cope with a handle that has no stream and still release it.
    dbf_abort(f);
    EXPECT_FALSE(f);
}

TEST(DbFileClose, FailedRenameRemovesTemporaryAndKeepsOldFile) {
    TempDir dir;
    fs::path target = dir.path() / "busy";
    fs::create_directories(target / "inside");  // a non-empty directory cannot be renamed over
    // Opening succeeds although the target is a directory, because the data goes to "busy.new"
    // beside it. The conflict appears at the rename in dbf_close.
    DbHandle f = dbf_open_write(target.string(), 1);
    ASSERT_TRUE(f);
    EXPECT_EQ(dbf_close(f), -1);
    // The exact code is left open; it merely has to be set.
    EXPECT_NE(errno, 0);
    // Here the failed close does release the handle, unlike a close without a stream, after which
    // the caller still has to abort it.
    EXPECT_FALSE(f);
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_FALSE(fs::exists(target.string() + ".new"));
}

TEST(DbFileWrite, ReadHandleRefusesWrites) {
    TempDir dir;
    DbHandle f = dbf_open_read(dir.write("r.db", "").string());
    ASSERT_TRUE(f);
    // The write must report failure at once through its result, and the file must still be empty
    // afterwards.
    EXPECT_EQ(dbf_write_u8(1, *f), -1);
    EXPECT_EQ(read_file(dir.path() / "r.db"), "");
}

}  // namespace
