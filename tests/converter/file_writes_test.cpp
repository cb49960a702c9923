/*
 * Runs FileWrites over real descriptors, comparing what reaches the file with the same pieces
 * joined in memory. Buffers go in through hand_over, and finish then tells whether the writes
 * succeeded and with which error. The write tests repeat this with several thread counts, zero
 * among them, while another checks which descriptors suits accepts.
 */
#include "converter/file_writes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// A temporary file, removed with its descriptor.
struct TempFile {
    std::string path = ::testing::TempDir() + "file_writes_XXXXXX";
    int fd = -1;
    // mkstemp replaces the XXXXXX in path itself, so path afterwards names the real file for
    // contents and the destructor.
    TempFile() { fd = ::mkstemp(path.data()); }
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        ::unlink(path.c_str());
    }
    std::string contents() const {
        std::string all;
        // A descriptor of its own reads from byte 0 and leaves the offset of fd alone, which the
        // tail write depends on.
        int in = ::open(path.c_str(), O_RDONLY);
        char block[65536];
        for (ssize_t n; (n = ::read(in, block, sizeof block)) > 0;) all.append(block, static_cast<std::size_t>(n));
        ::close(in);
        return all;
    }
};

// Pieces of sizes from empty to well past a page, each of its own bytes.
std::string piece(int i) {
    // For example, piece 1 has 7919 bytes and piece 3 has 23757 % 20000 = 3757; pieces 0, 13 and
    // 26 are empty.
    std::size_t size = static_cast<std::size_t>((i * 7919) % 20000);
    if (i % 13 == 0) size = 0;
    return std::string(size, static_cast<char>('a' + i % 26));
}

TEST(FileWrites, PiecesLandInOrderAfterWhatTheFileHeldAndTheOffsetFollows) {
    for (unsigned threads : {0u, 1u, 4u}) {
        TempFile f;
        ASSERT_GE(f.fd, 0);
        ASSERT_EQ(::write(f.fd, "head\n", 5), 5);
        ASSERT_TRUE(FileWrites<std::string>::suits(f.fd));
        std::string expected = "head\n";
        {
            FileWrites<std::string> writes(f.fd, threads, 3);
            std::string buffer;
            for (int i = 0; i < 400; ++i) {
                buffer += piece(i);
                expected += piece(i);
                // The returned string is appended to in the next round, so bytes left in it would
                // be written twice.
                buffer = writes.hand_over(std::move(buffer));
                EXPECT_TRUE(buffer.empty());
            }
            int error = -1;
            ASSERT_TRUE(writes.finish(error)) << threads << " threads";
            EXPECT_EQ(error, 0);
        }
        // Whatever is written next goes after the document, as after
        // writing it in order.
        ASSERT_EQ(::write(f.fd, "tail\n", 5), 5);
        EXPECT_TRUE(f.contents() == expected + "tail\n") << threads << " threads";
    }
}

TEST(FileWrites, OnlyARegularFileNotAppendedToSuits) {
    TempFile f;
    ASSERT_GE(f.fd, 0);
    EXPECT_TRUE(FileWrites<std::string>::suits(f.fd));
    // On Linux, pwrite to an O_APPEND descriptor ignores its offset and appends, so pieces could
    // not be placed by position.
    int append = ::open(f.path.c_str(), O_WRONLY | O_APPEND);
    EXPECT_FALSE(FileWrites<std::string>::suits(append));
    ::close(append);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    EXPECT_FALSE(FileWrites<std::string>::suits(pipe_ends[1]));
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    int null = ::open("/dev/null", O_WRONLY);
    EXPECT_FALSE(FileWrites<std::string>::suits(null));
    ::close(null);
}

TEST(FileWrites, AFailedWriteIsReportedWithItsError) {
    TempFile f;
    ASSERT_GE(f.fd, 0);
    // Open for reading only: every pwrite fails with EBADF.
    int read_only = ::open(f.path.c_str(), O_RDONLY);
    ASSERT_GE(read_only, 0);
    for (unsigned threads : {0u, 3u}) {
        FileWrites<std::string> writes(read_only, threads, 2);
        // Starts at 1 because piece 0 is empty.
        for (int i = 1; i < 50; ++i) writes.hand_over(piece(i));
        int error = 0;
        EXPECT_FALSE(writes.finish(error)) << threads << " threads";
        EXPECT_EQ(error, EBADF) << threads << " threads";
        EXPECT_TRUE(writes.failed());
    }
    ::close(read_only);
    EXPECT_EQ(f.contents(), "");
}

}  // namespace
