// SPDX-License-Identifier: LGPL-2.1-or-later
#include "pty_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace devlink::platform::testing {

namespace {

// Reads errno, so it must run straight after the failing call.
[[noreturn]] void Fail(const char *what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

// The master is opened without a controlling terminal and with close-on-exec. grantpt and unlockpt
// must succeed before the slave can be opened. Its name is kept for tests to link or open.
Pty::Pty()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        Fail("posix_openpt");
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0)
        Fail("pseudo-terminal slave");
    slave_ = name;
}

Pty::~Pty()
{
    CloseMaster();
}

// Loops over partial writes and retries on EINTR. A zero-byte write or any other error throws.
void Pty::Write(const std::vector<std::uint8_t> &bytes) const
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail("write to the master");
        done += static_cast<std::size_t>(n);
    }
}

// Patience limits each wait, not the total. Bytes stop being collected on timeout, hangup or read
// error, so fewer than count may return, and nothing throws.
std::vector<std::uint8_t> Pty::Read(std::size_t count, std::chrono::milliseconds patience) const
{
    std::vector<std::uint8_t> got;
    std::uint8_t chunk[4096];
    while (got.size() < count) {
        pollfd ready{master_, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(patience.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0 || (ready.revents & POLLIN) == 0)
            break;
        // Asks only for what is still wanted, so no more than count bytes leave the master.
        const ssize_t n = read(master_, chunk, std::min(sizeof chunk, count - got.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

void Pty::CloseMaster()
{
    if (master_ >= 0)
        close(master_);
    // Resetting to -1 makes a later call, such as the destructor's after an explicit close, do
    // nothing.
    master_ = -1;
}

// The earlier DEVLINK_PORT_DIR is saved, with hadPrevious_ marking a set variable, so the
// destructor can restore it.
PortDir::PortDir()
{
    char pattern[] = "/tmp/devlink-ports-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        Fail("mkdtemp");
    path_ = pattern;
    if (const char *previous = std::getenv("DEVLINK_PORT_DIR")) {
        hadPrevious_ = true;
        previous_ = previous;
    }
    setenv("DEVLINK_PORT_DIR", path_.c_str(), 1);
}

PortDir::~PortDir()
{
    if (hadPrevious_)
        setenv("DEVLINK_PORT_DIR", previous_.c_str(), 1);
    else
        unsetenv("DEVLINK_PORT_DIR");
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void PortDir::Link(unsigned portNumber, const std::string &target) const
{
    const std::string link = path_ + "/COM" + std::to_string(portNumber);
    if (symlink(target.c_str(), link.c_str()) != 0)
        Fail("symlink");
}

// Runs the setup steps in a fixed order, and && stops at the first failure. Failures are recorded
// as gtest expectations and give nullptr rather than throwing.
std::unique_ptr<SerialPort> OpenLikeThePortObject(unsigned portNumber, std::uint32_t baudRate,
                                                  std::uint16_t readTimeoutMs)
{
    OpenStatus status = OpenStatus::Failed;
    auto port = SerialPort::Open(portNumber, status);
    EXPECT_EQ(status, OpenStatus::Ok);
    if (!port)
        return nullptr;
    const bool ok = port->ReadSettings() && port->WriteSettings(baudRate) && port->ReadTimeouts() &&
                    port->WriteTimeouts(readTimeoutMs) && port->ClearBreak() && port->AbortTransfers() &&
                    port->ClearTransmitBuffer() && port->ClearReceiveBuffer();
    EXPECT_TRUE(ok) << "a step of the open sequence failed on a pseudo-terminal";
    return ok ? std::move(port) : nullptr;
}

// Each char becomes one byte, so "\r" gives 0x0D.
std::vector<std::uint8_t> Bytes(const std::string &text)
{
    return {text.begin(), text.end()};
}

}  // namespace devlink::platform::testing
