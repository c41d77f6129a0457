// SPDX-License-Identifier: GPL-3.0-or-later
// The vilo-sim program as a script drives it: read its ports and READY line,
// talk to a port, stop it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host_port.h"
#include "vilosim.h"

// Passed to posix_spawn so the child gets the test's environment.
extern char** environ;

using namespace simtest;

namespace {

// Runs vilo-sim as a child with pipes on its standard input and output. The destructor kills and
// reaps it if wait_exit has not done so.
struct Program {
    pid_t pid = -1;
    int in = -1;   // its standard input
    int out = -1;  // its standard output
    std::string buffered;

    explicit Program(const std::vector<std::string>& args) {
        int to[2], from[2];
        // O_CLOEXEC keeps other spawned children from inheriting these ends. dup2 clears the flag
        // on the new descriptors 0 and 1, so the child still gets them.
        if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from[1], 1);
        std::vector<char*> argv;
        std::string program = VILO_SIM_PROGRAM;
        // argv needs mutable char pointers, so the program path and the arguments are copied into
        // local strings that outlive the posix_spawn call.
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(to[0]);
        ::close(from[1]);
        in = to[1];
        out = from[0];
        if (rc != 0) throw std::runtime_error("posix_spawn");
    }

    ~Program() {
        // Closing in first lets the child see end of input. SIGKILL then waitpid reaps it, and pid
        // is -1 after wait_exit, so a reaped child is not signalled again.
        if (in >= 0) ::close(in);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(out);
    }

    // The next line of its output (without the newline); empty at EOF or timeout.
    std::string line(std::chrono::milliseconds timeout = 10000ms) {
        // buffered keeps bytes read beyond the last returned newline, so several lines that arrive
        // in one read are handed out one per call.
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            if (const auto nl = buffered.find('\n'); nl != std::string::npos) {
                std::string l = buffered.substr(0, nl);
                buffered.erase(0, nl + 1);
                return l;
            }
            // Rounding up means a fraction of a millisecond still left polls for 1 ms instead of
            // returning at once.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{out, POLLIN, 0};
            // A timeout or poll error returns the same empty string as end of file.
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return {};
            char buf[256];
            const ssize_t n = ::read(out, buf, sizeof buf);
            if (n <= 0) return {};
            buffered.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Waits until it exits (its output closes) and gives the wait status.
    int wait_exit(std::chrono::milliseconds timeout = 10000ms) {
        // Output is read and discarded until read returns 0, which happens once every holder of
        // the pipe's write end has closed it. The timeout applies to each poll, not to the whole
        // wait, and a timeout returns -1 without reaping.
        while (true) {
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return -1;
            char buf[256];
            if (::read(out, buf, sizeof buf) <= 0) break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Marks the child as reaped so the destructor neither kills nor waits on it.
        pid = -1;
        return status;
    }
};

// For every way of stopping, the program must print each line's port and then READY, answer on
// COM3, exit with status 0 and remove its links.
TEST(Program, PublishesReportsReadyAndStopsOnRequest) {
    const struct {
        const char* how;
        int signal;  // 0: close its standard input
    } cases[] = {{"end of input", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        char templ[] = "/tmp/vilosim-test-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        const std::filesystem::path dir = templ;
        // COM3 gets two transmitters: addr 5 with id 34 and serial 513, and addr 6 with defaults.
        // COM4 gets none, and the port lines appear in --line order.
        Program p({"--port-dir", dir.string(), "--line", "COM3", "--device", "addr=5,id=34,serial=513",
                   "--device", "addr=6", "--line", "COM4"});
        const std::string com3 = p.line(), com4 = p.line(), ready = p.line();
        EXPECT_TRUE(com3.starts_with("COM3 /dev/pts/")) << com3;
        EXPECT_TRUE(com4.starts_with("COM4 /dev/pts/")) << com4;
        ASSERT_EQ(ready, "READY " + dir.string());
        {
            HostPort host(dir / "COM3", 9600);
            EXPECT_EQ(host.exchange(vilosim::request("5;0;")), answer(5, "34"));
            // 18 is the id a device without id= reports.
            EXPECT_EQ(host.exchange(vilosim::request("6;0;")), answer(6, "18"));
            // The sample map beside the program puts ZNum at cell 24.
            EXPECT_EQ(host.exchange(vilosim::request("5;2;24;")), answer(5, "$0"));
            // 513 is 0x0201, and the expected text 0102 shows its low byte first.
            EXPECT_EQ(host.exchange(vilosim::request("5;8;2;")), answer(5, "0102"));
        }
        if (c.signal == 0) {
            ::close(p.in);
            p.in = -1;
        } else {
            ::kill(p.pid, c.signal);
        }
        const int status = p.wait_exit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // The links must be removed by the program itself before it exits.
        EXPECT_FALSE(std::filesystem::exists(dir / "COM3"));
        EXPECT_FALSE(std::filesystem::exists(dir / "COM4"));
        std::filesystem::remove_all(dir);
    }
}

// Faults from the command line go to the transmitter of the --device before them.
TEST(Program, InjectsTheFaultsOfItsCommandLine) {
    char templ[] = "/tmp/vilosim-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const std::filesystem::path dir = templ;
    // Without --line, both devices go on COM1. The --fault follows the second --device, so only
    // addr 3 gets it.
    Program p({"--port-dir", dir.string(), "--device", "addr=2", "--device", "addr=3", "--fault",
               "deviceerror,command=0,error=6,times=1"});
    ASSERT_TRUE(p.line().starts_with("COM1 "));
    ASSERT_EQ(p.line(), "READY " + dir.string());
    {
        HostPort host(dir / "COM1", 9600);
        EXPECT_EQ(host.exchange(vilosim::request("2;0;")), answer(2, "18"));
        // deviceerror answers with '$' and the error number, here 6.
        EXPECT_EQ(host.exchange(vilosim::request("3;0;")), answer(3, "$6"));
        EXPECT_EQ(host.exchange(vilosim::request("3;0;")), answer(3, "18"));  // once only
    }
    ::close(p.in);
    p.in = -1;
    p.wait_exit();
    std::filesystem::remove_all(dir);
}

TEST(Program, RefusesBadArguments) {
    // Covered: unknown option, missing value, address over 255, unknown device key, non-numeric
    // latency, unknown fault kind, unknown fault key, command over 255. Each must end in exit
    // status 2 before any port is published.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"--device"}, {"--device", "addr=256"}, {"--device", "colour=red"}, {"--latency", "x"},
        {"--fault", "bogus"}, {"--fault", "noreply,colour=red"}, {"--fault", "deviceerror,command=256"}};
    for (const auto& args : cases) {
        Program p(args);
        const int status = p.wait_exit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args[0] << " " << status;
    }
}

}  // namespace
