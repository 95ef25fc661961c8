#include "platform/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> Numbered(size_t size) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    return data;
}

// A pipe whose write end does not block, as the serial port and the pseudo-terminal are opened.
struct NonBlockingPipe {
    plat::Fd reader;
    plat::Fd writer;
    NonBlockingPipe() {
        int ends[2] = {-1, -1};
        if (::pipe(ends) != 0) return;
        reader = plat::Fd(ends[0]);
        writer = plat::Fd(ends[1]);
        ::fcntl(writer.get(), F_SETFL, ::fcntl(writer.get(), F_GETFL) | O_NONBLOCK);
    }
    int Queued() const {
        int n = -1;
        return ::ioctl(reader.get(), FIONREAD, &n) == 0 ? n : -1;
    }
};

// Waits up to a generous deadline for done(); false when it never came.
template <typename Done>
bool Eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// True when the thread tid sleeps in the kernel (state S in its stat line).
bool Sleeping(long tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

std::atomic<int> signalsTaken{0};
void CountSignal(int) { ++signalsTaken; }

TEST(FdTest, WholeBuffersCrossAPipeThatTakesThemInPieces) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    plat::Fd reader(ends[0]);
    plat::Fd writer(ends[1]);
    const std::vector<uint8_t> sent = Numbered(1 << 20);
    std::vector<uint8_t> got(sent.size());
    bool read = false;
    std::thread other([&] { read = plat::ReadAll(reader.get(), got.data(), got.size()); });
    EXPECT_TRUE(plat::WriteAll(writer.get(), sent.data(), sent.size()));  // more than a pipe holds
    other.join();
    EXPECT_TRUE(read);
    EXPECT_EQ(got, sent);

    // An end of file before the buffer is full is a failure, and a closed descriptor is no more.
    ASSERT_TRUE(plat::WriteAll(writer.get(), "ab", 2));
    EXPECT_TRUE(writer.close());
    EXPECT_FALSE(writer.ok());
    uint8_t three[3];
    EXPECT_FALSE(plat::ReadAll(reader.get(), three, sizeof three));
    plat::Fd moved(std::move(reader));
    EXPECT_FALSE(reader.ok());
    EXPECT_TRUE(moved.ok());
}

TEST(FdTest, WriteWithinADeadlineEndsAtItWithWhatFitted) {
    const std::vector<uint8_t> sent = Numbered(1 << 20);  // more than a pipe holds
    for (uint32_t timeoutMs : {0u, 20u}) {
        SCOPED_TRACE(timeoutMs);
        NonBlockingPipe pipe;
        ASSERT_TRUE(pipe.writer.ok());
        // Nobody reads: the pipe fills, then the wait for room runs out.
        const size_t written = plat::WriteAllWithin(pipe.writer.get(), sent.data(), sent.size(), timeoutMs);
        EXPECT_GT(written, 0u);
        EXPECT_LT(written, sent.size());
        ASSERT_EQ(pipe.Queued(), static_cast<int>(written));
        std::vector<uint8_t> got(written);
        ASSERT_TRUE(plat::ReadAll(pipe.reader.get(), got.data(), got.size()));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin()));
    }
}

TEST(FdTest, WriteWithinADeadlineWaitsForRoomAndOutlivesASignal) {
    struct sigaction counting {};
    counting.sa_handler = CountSignal;  // no SA_RESTART: the signal breaks the wait with EINTR
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGUSR1, &counting, &old), 0);
    signalsTaken = 0;

    NonBlockingPipe pipe;
    ASSERT_TRUE(pipe.writer.ok());
    const std::vector<uint8_t> sent = Numbered(1 << 20);
    std::atomic<long> writerTid{0};
    size_t written = 0;
    std::thread writer([&] {
        writerTid = ::syscall(SYS_gettid);
        written = plat::WriteAllWithin(pipe.writer.get(), sent.data(), sent.size(), 60000);
        pipe.writer.close();  // the reader stops at the end of what was written
    });
    // Once the pipe is full and the writer sleeps, it is waiting for room.
    const bool waiting =
        Eventually([&] { return writerTid != 0 && pipe.Queued() > 0 && Sleeping(writerTid); });
    if (waiting) {
        ::pthread_kill(writer.native_handle(), SIGUSR1);
        EXPECT_TRUE(Eventually([] { return signalsTaken > 0; }));
    }
    std::vector<uint8_t> got(sent.size());
    const bool read = plat::ReadAll(pipe.reader.get(), got.data(), got.size());
    writer.join();
    ::sigaction(SIGUSR1, &old, nullptr);

    EXPECT_TRUE(waiting);
    EXPECT_TRUE(read);
    EXPECT_EQ(written, sent.size());
    EXPECT_EQ(got, sent);
}

}  // namespace
