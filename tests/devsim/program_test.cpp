// The devsim program: started as the station's demo starts it, stopped by a signal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/comports.h"
#include "platform/fileutil.h"
#include "tests/devsim/wirehost.h"
#include "tests/support/testfolder.h"

// Passed to posix_spawn so the child inherits this test's environment.
extern char** environ;

namespace {

// How long a child process may take to print, answer or end on a loaded machine.
constexpr int kEventMs = 30000;

using Clock = std::chrono::steady_clock;

std::string ProgramPath() {
    // The devsim binary is expected beside the test binary; /proc/self/exe gives that binary's
    // path on Linux.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "devsim").string();
}

class DevsimProgram : public testing::Test {
protected:
    // The child's standard output is the pipe's write end; the parent closes its own copy, so
    // reads see end of file once the child's copy closes.
    void Spawn(std::vector<std::string> args) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // argv[0] is the program's path, and posix_spawn also runs the file at that path.
        args.insert(args.begin(), ProgramPath());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The argv pointers point into args, which outlives this call.
        ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        stdoutFd = out[0];
    }
    // Standard output until want appears or timeoutMs passes.
    std::string ReadUntil(const std::string& want, int timeoutMs) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (output.find(want) == std::string::npos && Clock::now() < deadline) {
            struct pollfd p {stdoutFd, POLLIN, 0};
            // The 50 ms poll keeps the deadline checked even when the child prints nothing.
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[512];
            ssize_t n = ::read(stdoutFd, buf, sizeof buf);
            // Zero is end of file: every write end of the pipe has closed.
            if (n <= 0) break;
            output.append(buf, static_cast<size_t>(n));
        }
        return output;
    }
    // The exit status, -1 when the program did not end within timeoutMs.
    int WaitExit(int timeoutMs) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    void TearDown() override {
        // A child still running is killed and reaped, so no process outlives the test.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (stdoutFd >= 0) ::close(stdoutFd);
    }

    pid_t pid = -1;
    int stdoutFd = -1;
    std::string output;
};

TEST_F(DevsimProgram, ServesUntilSignalledThenRemovesItsLink) {
    Spawn({"--com", "250", "--log", "--dump", testsupport::InTest("dump.bin")});
    std::string first = ReadUntil("\n", kEventMs);
    ASSERT_EQ(first.rfind("COM250 /dev/pts/", 0), 0u) << first;
    // Skips the seven characters of "COM250 " and keeps the device path up to the newline.
    std::string device = first.substr(7, first.find('\n') - 7);
    EXPECT_EQ(plat::ComDevicePath(250).value_or(""), device);

    devsimtest::WireHost host;
    ASSERT_TRUE(host.Open(250));
    EXPECT_EQ(host.Connect(), 0);
    host.Close();

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(kEventMs), 0);
    EXPECT_FALSE(plat::ComDevicePath(250).has_value());
    // ReadUntil returns everything read so far, so this also finds "connect" in text already read.
    EXPECT_NE(ReadUntil("connect", kEventMs).find("connect"), std::string::npos);
    EXPECT_EQ(plat::FileSize(testsupport::InTest("dump.bin")).value_or(0), 0x400000u);
    // The flash file of the working folder stays for the next run.
    EXPECT_TRUE(plat::FileExists("devsim-flash.bin"));
}

TEST_F(DevsimProgram, EndsWhenACutFaultHangsUp) {
    Spawn({"--memory", "--cut-after", "1"});
    std::string first = ReadUntil("\n", kEventMs);
    ASSERT_EQ(first.rfind("COM", 0), 0u) << first;
    // stoul parses the digits after "COM" and stops at the space.
    unsigned number = static_cast<unsigned>(std::stoul(first.substr(3)));
    devsimtest::WireHost host;
    ASSERT_TRUE(host.Open(number));
    EXPECT_EQ(host.Connect(), 0);
    // The cut fault hangs up after the connect, and the program then ends on its own with status
    // 0.
    EXPECT_EQ(WaitExit(kEventMs), 0);
    EXPECT_FALSE(plat::ComDevicePath(number).has_value());
}

TEST_F(DevsimProgram, RefusesABadLine) {
    Spawn({"--chip", "nope"});
    // An unknown chip name makes the program exit with status 2.
    EXPECT_EQ(WaitExit(kEventMs), 2);
}

}  // namespace
