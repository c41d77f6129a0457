// SPDX-License-Identifier: GPL-3.0-or-later
#include "host_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#include "baud_linux.h"
#include "vilosim.h"

namespace simtest {
namespace {

// errno is read when the exception is built, so call fail right after the call that failed.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// B0 means the rate has no standard constant, and set_rate then takes the termios2 path.
speed_t b_constant(int rate) {
    switch (rate) {
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 115200: return B115200;
        default: return B0;
    }
}

// Rounds up, so a deadline 0.2 ms away gives poll 1 ms, not 0. A deadline already past gives 0,
// which makes poll return at once.
int ms_left(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// The checksum is crc16 over "address;payload;" in decimal. For answer(1, "18") the result is
// "!1;18;", then the crc of "1;18;", then CR.
std::string answer(int address, std::string_view payload) {
    const std::string covered = std::to_string(address) + ";" + std::string(payload) + ";";
    return "!" + covered + std::to_string(vilosim::crc16(covered)) + "\r";
}

HostPort::HostPort(const std::filesystem::path& link, int rate) {
    // The port is opened non-blocking and the flag is cleared right after, so the writes in send
    // block until the bytes are taken.
    fd_ = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) fail("open port");
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    // LOCK_NB makes a second opener of the same link fail at once with system_error instead of
    // waiting, and the tests count on that failure.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) fail("flock");
    ::ioctl(fd_, TIOCEXCL);
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) fail("tcgetattr");
    ::cfmakeraw(&t);
    // CLOCAL ignores modem control lines and CREAD turns on the receiver. With VMIN and VTIME at
    // 0, read returns what is there without waiting, so all waiting is done by poll.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) fail("tcsetattr");
    set_rate(rate);
}

HostPort::~HostPort() {
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
}

void HostPort::set_rate(int rate) {
    if (const speed_t b = b_constant(rate); b != B0) {
        termios t{};
        if (::tcgetattr(fd_, &t) != 0) fail("tcgetattr");
        ::cfsetspeed(&t, b);
        if (::tcsetattr(fd_, TCSANOW, &t) != 0) fail("tcsetattr");
    } else if (!vilosim::detail::set_line_rate(fd_, rate)) {
        fail("TCSETS2");
    }
}

void HostPort::send(std::string_view bytes) {
    // Stamped before the first byte is written, so measured intervals include the time to write
    // and drain.
    sent_at_ = Clock::now();
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) fail("write");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    ::tcdrain(fd_);
}

std::string HostPort::read_answer(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string got;
    // Stops at the first CR, at the deadline, on a poll error, when poll reports no input (such as
    // a hangup only), or when a read does not return one byte. If nothing arrives, first_at_ and
    // last_at_ keep their earlier values.
    while (got.empty() || got.back() != '\r') {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms_left(deadline)) <= 0 || !(p.revents & POLLIN)) break;
        char c;
        if (::read(fd_, &c, 1) != 1) break;
        last_at_ = Clock::now();
        if (got.empty()) first_at_ = last_at_;
        got.push_back(c);
    }
    return got;
}

std::string HostPort::read_for(std::chrono::milliseconds window) {
    const auto deadline = Clock::now() + window;
    std::string got;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms_left(deadline)) <= 0 || !(p.revents & POLLIN)) break;
        char buf[512];
        // Reads in chunks of up to 512 bytes until the window closes, a hangup or error leaves no
        // input, or a read gives 0 or fails.
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

std::string HostPort::exchange(std::string_view request, std::chrono::milliseconds timeout) {
    send(request);
    return read_answer(timeout);
}

bool HostPort::wait_hangup(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, ms_left(deadline));
        // A timeout or poll error means no hangup was seen. Data bytes read on the way are thrown
        // away, and the loop polls again.
        if (r <= 0) return false;
        if (p.revents & (POLLHUP | POLLERR)) return true;
        char c;
        const ssize_t n = ::read(fd_, &c, 1);
        if (n == 0 || (n < 0 && errno == EIO)) return true;
    }
}

}  // namespace simtest
