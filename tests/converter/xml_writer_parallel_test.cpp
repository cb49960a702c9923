// The writer's division of work: whatever the threads and the size of the
// pieces, the same bytes, the same warnings in the same order and the same
// counts; a failing stream stops the writing and is reported.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "converter/store.hpp"
#include "converter/xml_writer.hpp"
#include "tests/support/process.hpp"

namespace {

struct Written {
    bool ok = false;
    std::string error;
    std::string doc;
    std::string err;  // standard error while writing
    DocumentCounts counts;
};

Written write_with(const WriterSettings& settings) {
    Written w;
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* out = open_memstream(&buf, &len);
    ::testing::internal::CaptureStderr();
    w.ok = write_document(out, w.error, &w.counts, settings);
    w.err = ::testing::internal::GetCapturedStderr();
    std::fclose(out);
    w.doc.assign(buf, len);
    std::free(buf);
    return w;
}

constexpr int GROUPS = 3000, LONE_NICKS = 1500, CHANNELS = 400, NEWS = 7;

// Many records of every kind, with texts to escape, empty and absent texts,
// empty and long lists, and texts long enough to be cut with a warning
// scattered through the lists.
void fill_awkward_store() {
    for (int i = 0; i < GROUPS; ++i) {
        NickGroupInfo* ng = nullptr;
        std::string name = (i % 7 == 0 ? "caf\xE9<" : "nick") + std::to_string(i);
        NickInfo* ni = nick_create(name, ng);
        ni->nickgroup = ng->id;
        ni->last_usermask = "~u@host" + std::to_string(i) + ".example";
        if (i % 5 == 0) ni->last_quit = "";
        if (i % 11 == 0) ni->last_realname = "tab\there & <there>";
        password_copy(ng->pass, "p&" + std::to_string(i));
        if (i % 499 == 3) ng->info = std::string(7000 + i, i % 2 ? '<' : 'x');
        for (int a = 0; a < i % 4; ++a) ng->access.push_back("*@" + std::to_string(a) + ".example");
        if (i % 3 == 0) {
            Memo m;
            m.number = static_cast<std::uint32_t>(i);
            m.sender = "s>";
            m.text = "m&m";
            ng->memos.memos.push_back(m);
        }
    }
    for (int i = 0; i < LONE_NICKS; ++i) nick_create("lone" + std::to_string(i));
    for (int i = 0; i < CHANNELS; ++i) {
        auto ci = channel_create("#c" + std::to_string(i));
        ci->founder = static_cast<std::uint32_t>(i);
        for (int a = 0; a < i % 5; ++a) ci->access.push_back({static_cast<std::uint32_t>(a), 10});
        if (i % 2) ci->levels = std::array<std::int16_t, CA_SIZE>{};
        if (i % 3) {
            AutoKick ak;
            ak.mask = "*!*@bad";
            ak.who = "op";
            ci->akick.push_back(ak);
        }
        if (i % 97 == 1) ci->desc = std::string(9000, '&');
        Memo m;
        m.sender = "x";
        ci->memos.memos.push_back(m);
        channel_add(std::move(ci));
    }
    for (int i = 0; i < NEWS; ++i) {
        auto news = std::make_unique<NewsItem>();
        news->num = i;
        news->text = "news <" + std::to_string(i) + ">";
        news_add(std::move(news));
    }
    for (int type : {MD_AKILL, MD_SQLINE, MD_SZLINE}) {
        for (int i = 0; i < 3; ++i) {
            auto md = std::make_unique<MaskData>();
            md->num = i;
            md->mask = "*@m" + std::to_string(i);
            if (type == MD_SQLINE && i == 1) md->reason = std::string(6500, 'r');
            maskdata_add(type, std::move(md));
        }
    }
    auto ss = std::make_unique<ServerStats>();
    ss->name = "irc.example.net";
    store().servers.push_front(std::move(ss));
}

class XmlWriterParallelTest : public ::testing::Test {
protected:
    void SetUp() override { store_reset(); }
    void TearDown() override { store_reset(); }
};

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(XmlWriterParallelTest, EveryDivisionOfTheWorkWritesTheSameDocument) {
    fill_awkward_store();
    const Written one = write_with({1, 0});
    ASSERT_TRUE(one.ok) << one.error;
    EXPECT_EQ(testing_support::xml_problems(one.doc), "");
    EXPECT_EQ(one.counts.groups, std::size_t{GROUPS});
    EXPECT_EQ(one.counts.nicks, std::size_t{GROUPS + LONE_NICKS});
    EXPECT_EQ(one.counts.channels, std::size_t{CHANNELS});
    EXPECT_EQ(one.counts.memos, std::size_t{GROUPS / 3 + CHANNELS});
    EXPECT_EQ(one.counts.news, std::size_t{NEWS});
    EXPECT_EQ(one.counts.masks, 9u);
    // Seven group infos, five channel descriptions and one mask reason are cut.
    EXPECT_EQ(occurrences(one.err, "warning: xml_quotebuf("), 13u) << one.err;
    EXPECT_EQ(occurrences(one.err, "result too long, truncated"), 13u);

    struct Case {
        unsigned threads;
        std::size_t piece_bytes;
    };
    // A piece of one byte makes every record a chunk of its own, and the
    // first chunks of each list run past their limit, so that the writing
    // thread formats their rest itself.
    const Case cases[] = {{1, 1}, {2, 1}, {4, 1}, {3, 700}, {8, 4096}, {5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, pieces of " << c.piece_bytes);
        const Written w = write_with({c.threads, c.piece_bytes});
        EXPECT_TRUE(w.ok) << w.error;
        ASSERT_EQ(w.doc.size(), one.doc.size());
        EXPECT_TRUE(w.doc == one.doc) << "first difference at byte "
                                      << std::mismatch(w.doc.begin(), w.doc.end(), one.doc.begin()).first -
                                             w.doc.begin();
        EXPECT_EQ(w.err, one.err);
        EXPECT_EQ(w.counts.groups, one.counts.groups);
        EXPECT_EQ(w.counts.nicks, one.counts.nicks);
        EXPECT_EQ(w.counts.channels, one.counts.channels);
        EXPECT_EQ(w.counts.memos, one.counts.memos);
        EXPECT_EQ(w.counts.news, one.counts.news);
        EXPECT_EQ(w.counts.masks, one.counts.masks);
    }
}

TEST_F(XmlWriterParallelTest, EmptyListsBetweenFullOnesLeaveNoTrace) {
    // Only nicknames and one mask type: every other section is empty.
    for (int i = 0; i < 500; ++i) nick_create("n" + std::to_string(i));
    auto md = std::make_unique<MaskData>();
    md->mask = "*@x";
    maskdata_add(MD_SZLINE, std::move(md));
    const Written one = write_with({1, 0});
    const Written many = write_with({4, 1});
    ASSERT_TRUE(one.ok && many.ok);
    EXPECT_EQ(many.doc, one.doc);
    EXPECT_EQ(occurrences(one.doc, "<nickinfo>"), 500u);
    EXPECT_EQ(occurrences(one.doc, "<maskdata type='90'>"), 1u);
    EXPECT_EQ(occurrences(one.doc, "<nickgroupinfo>") + occurrences(one.doc, "<channelinfo>"), 0u);
    const std::string end = "\t</maskdata>\n</keepnet-db>\n";
    EXPECT_EQ(one.doc.compare(one.doc.size() - end.size(), end.size(), end), 0);
}

// A stream that takes the first `room` bytes and then fails with ENOSPC,
// counting the writes tried after its first failure.
struct FailingSink {
    std::size_t room;
    std::string taken;
    bool failed = false;
    int writes_after_failure = 0;
};

std::FILE* failing_stream(FailingSink& sink) {
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
        auto& s = *static_cast<FailingSink*>(cookie);
        if (s.failed) ++s.writes_after_failure;
        if (s.failed || s.taken.size() + size > s.room) {
            s.failed = true;
            errno = ENOSPC;
            return -1;
        }
        s.taken.append(data, size);
        return static_cast<ssize_t>(size);
    };
    std::FILE* f = fopencookie(&sink, "w", io);
    // Unbuffered, so that the C library does not try again on its own.
    if (f) std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

TEST_F(XmlWriterParallelTest, WritingStopsAtTheFirstFailure) {
    fill_awkward_store();
    const Written whole = write_with({1, 0});
    ASSERT_TRUE(whole.ok);
    for (WriterSettings settings : {WriterSettings{1, 0}, WriterSettings{4, 1}, WriterSettings{3, 2000}}) {
        SCOPED_TRACE(testing::Message() << settings.threads << " threads, pieces of " << settings.piece_bytes);
        FailingSink sink{whole.doc.size() / 2, {}};
        std::FILE* out = failing_stream(sink);
        std::string error;
        ::testing::internal::CaptureStderr();
        bool ok = write_document(out, error, nullptr, settings);
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, "No space left on device");
        EXPECT_TRUE(sink.failed);
        // The C library may try the rest of the failing call once; more is
        // the writer going on.
        EXPECT_LE(sink.writes_after_failure, 1);
        // What got through is the start of the document.
        EXPECT_GT(sink.taken.size(), 0u);
        EXPECT_TRUE(whole.doc.compare(0, sink.taken.size(), sink.taken) == 0);
        std::fclose(out);
    }
}

TEST_F(XmlWriterParallelTest, FullDeviceAndClosedPipeAreReported) {
    fill_awkward_store();
    auto previous = std::signal(SIGPIPE, SIG_IGN);  // as the program does
    for (WriterSettings settings : {WriterSettings{1, 0}, WriterSettings{4, 512}}) {
        SCOPED_TRACE(testing::Message() << settings.threads << " threads");
        std::FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        std::string error;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(write_document(full, error, nullptr, settings));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(error, "No space left on device");
        std::fclose(full);

        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::close(fds[0]);
        std::FILE* pipe_out = ::fdopen(fds[1], "w");
        ASSERT_NE(pipe_out, nullptr);
        error.clear();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(write_document(pipe_out, error, nullptr, settings));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(error, "Broken pipe");
        std::fclose(pipe_out);
    }
    std::signal(SIGPIPE, previous);
}

}  // namespace
