/*
 * Tests PseudoTerminal's master side against a slave opened the way a serial port user opens it.
 * The cases check that binary bytes pass both ways unchanged, that the master survives the slave
 * being closed and reopened, that reads time out and DropInput discards, and how a never-opened
 * terminal answers. ReadSlave and ReadMaster keep reading until they have want bytes or a wait of
 * 2 s passes with nothing, and return whatever arrived. A short result then shows up as a mismatch
 * instead of a hang.
 */
#include "devsim/pseudoterminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace devsim {
namespace {

// The port user's side: opens the slave like a serial port user does.
int OpenSlave(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); }

std::string ReadSlave(int fd, size_t want) {
    std::string got;
    while (got.size() < want) {
        struct pollfd p {fd, POLLIN, 0};
        // Each wait for more bytes is capped at 2 s.
        if (::poll(&p, 1, 2000) <= 0) break;
        char buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

std::string ReadMaster(PseudoTerminal& pty, size_t want) {
    std::string got;
    uint8_t buf[256];
    while (got.size() < want) {
        // Read gives a byte count, 0 on timeout and -1 with no line, as the last test shows.
        long n = pty.Read(buf, sizeof buf, 2000);
        if (n <= 0) break;
        got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    }
    return got;
}

TEST(PseudoTerminal, CarriesBinaryBytesBothWaysUnchanged) {
    PseudoTerminal pty;
    ASSERT_EQ(pty.Open(), "");
    ASSERT_EQ(pty.SlavePath().rfind("/dev/pts/", 0), 0u);
    int fd = OpenSlave(pty.SlavePath());
    ASSERT_GE(fd, 0);
    // Bytes a cooked terminal would change: CR, LF, ^C, ^D, DEL, 0xFF.
    const std::string raw("\r\n\x03\x04\x7f\xff\x00\x11\x13OK\n\r", 13);
    ASSERT_EQ(::write(fd, raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
    EXPECT_EQ(ReadMaster(pty, raw.size()), raw);
    ASSERT_EQ(pty.Write(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), 1000), raw.size());
    EXPECT_EQ(ReadSlave(fd, raw.size()), raw);
    ::close(fd);
}

TEST(PseudoTerminal, StaysUsableWhenThePortIsClosedAndReopened) {
    PseudoTerminal pty;
    ASSERT_EQ(pty.Open(), "");
    for (int round = 0; round < 3; ++round) {
        int fd = OpenSlave(pty.SlavePath());
        ASSERT_GE(fd, 0);
        struct termios tio {};
        ASSERT_EQ(::tcgetattr(fd, &tio), 0);
        // Every reopen finds canonical mode and echo already off.
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
        ASSERT_EQ(::write(fd, "ping", 4), 4);
        ::close(fd);
        // The master sees neither a hang-up nor an error, and the bytes are there.
        EXPECT_EQ(ReadMaster(pty, 4), "ping");
    }
    uint8_t b;
    // After the loop nothing extra is buffered on the master.
    EXPECT_EQ(pty.Read(&b, 1, 10), 0);
}

TEST(PseudoTerminal, ReadTimesOutAndDropInputDiscards) {
    PseudoTerminal pty;
    ASSERT_EQ(pty.Open(), "");
    uint8_t b;
    EXPECT_EQ(pty.Read(&b, 1, 20), 0);
    int fd = OpenSlave(pty.SlavePath());
    ASSERT_EQ(::write(fd, "junk", 4), 4);
    ::tcdrain(fd);
    pollfd ready {pty.MasterFd(), POLLIN, 0};
    // The poll proves the bytes reached the master before DropInput, so the empty read afterwards
    // shows they were discarded and not merely late.
    ASSERT_EQ(::poll(&ready, 1, 5000), 1);  // the junk is there to drop
    pty.DropInput();
    EXPECT_EQ(pty.Read(&b, 1, 20), 0);
    ::close(fd);
}

TEST(PseudoTerminal, ClosedTerminalReportsTheLineGone) {
    PseudoTerminal pty;
    uint8_t b = 0;
    // A terminal that was never opened reports -1 on read and writes nothing.
    EXPECT_EQ(pty.Read(&b, 1, 10), -1);
    EXPECT_EQ(pty.Write(&b, 1, 10), 0u);
}

}  // namespace
}  // namespace devsim
