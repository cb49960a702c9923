// Writing a document into a regular file from several threads at once. The
// calling thread hands buffers over in document order; each is given the
// offset where the ones before it end, and a writer thread puts it there
// with pwrite, so the kernel's copying into the file (a large share of
// writing a document of gigabytes) is shared out. Emptied buffers come back
// for reuse, and at most a fixed number are in flight.
//
// Only a regular file opened without O_APPEND, whose offset can be read,
// takes such writes (see suits); a pipe or a terminal is written in order by
// its caller. After a failed write nothing more is started; the error is the
// first one met.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

template <class Buffer>
class FileWrites {
public:
    /// Whether fd is a file that pieces can be written into at offsets.
    static bool suits(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        int flags = ::fcntl(fd, F_GETFL);
        return flags >= 0 && !(flags & O_APPEND) && ::lseek(fd, 0, SEEK_CUR) >= 0;
    }

    /// Writes into fd (which must suit) from its present offset, with up to
    /// `threads` writers and `in_flight` buffers handed over at a time.
    FileWrites(int fd, unsigned threads, std::size_t in_flight)
        : fd_(fd), start_(::lseek(fd, 0, SEEK_CUR)), in_flight_(in_flight < 1 ? 1 : in_flight) {
        try {
            for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
        } catch (const std::exception&) {
            // Fewer writers only make it slower; with none the caller's
            // thread writes (see hand_over).
        }
    }
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;

    ~FileWrites() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    /// Queues `buffer` to follow what was handed over before and returns an
    /// empty buffer to fill next: one whose write has finished, or a new one.
    Buffer hand_over(Buffer buffer) {
        std::uint64_t at = end_;
        end_ += buffer.size();
        std::unique_lock lock(mutex_);
        if (threads_.empty()) {
            lock.unlock();
            write_at(buffer, at);
            buffer.clear();
            return buffer;
        }
        if (!failed_ && buffer.size() > 0) {
            jobs_.push_back({std::move(buffer), at});
            ++busy_;
            work_.notify_one();
        } else {
            buffer.clear();
            spare_.push_back(std::move(buffer));
        }
        // Bounded memory: wait for a write to end while too many are out.
        done_.wait(lock, [&] { return busy_ < in_flight_ || failed_; });
        if (spare_.empty()) return Buffer{};
        Buffer next = std::move(spare_.back());
        spare_.pop_back();
        return next;
    }

    bool failed() {
        std::lock_guard lock(mutex_);
        return failed_;
    }

    /// Waits for every write and moves the file's offset past the document,
    /// as writing it in order would have left it. False, with the errno of
    /// the first failure in `error`, when a write failed.
    bool finish(int& error) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return busy_ == 0; });
        if (!failed_ && ::lseek(fd_, start_ + static_cast<off_t>(end_), SEEK_SET) < 0) fail(errno);
        error = error_;
        return !failed_;
    }

private:
    struct Job {
        Buffer buffer;
        std::uint64_t at;
    };

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            bool skip = failed_;
            lock.unlock();
            if (!skip) write_at(job.buffer, job.at);
            job.buffer.clear();
            lock.lock();
            spare_.push_back(std::move(job.buffer));
            --busy_;
            done_.notify_all();
        }
    }

    void write_at(const Buffer& buffer, std::uint64_t at) {
        const char* p = buffer.data();
        std::size_t left = buffer.size();
        auto offset = start_ + static_cast<off_t>(at);
        while (left > 0) {
            ssize_t n = ::pwrite(fd_, p, left, offset);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                std::lock_guard lock(mutex_);
                fail(n == 0 ? 0 : errno);
                return;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
            offset += n;
        }
    }

    // Under mutex_ (or before any writer runs).
    void fail(int error) {
        if (failed_) return;
        failed_ = true;
        error_ = error;
    }

    const int fd_;
    const off_t start_;
    const std::size_t in_flight_;
    std::uint64_t end_ = 0;  // the caller's only

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<Job> jobs_;        // under mutex_
    std::vector<Buffer> spare_;   // under mutex_
    std::size_t busy_ = 0;        // handed over and not yet written, under mutex_
    bool failed_ = false;         // under mutex_
    int error_ = 0;               // under mutex_
    bool stopping_ = false;       // under mutex_
    std::vector<std::thread> threads_;
};
