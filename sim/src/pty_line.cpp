// SPDX-License-Identifier: GPL-3.0-or-later
#include "pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <system_error>

#include "baud_linux.h"

namespace vilosim::detail {
namespace {

// Throws with the errno left by the failing call, so callers of open see the system error.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void set_cloexec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

}  // namespace

// State of answering one request: the answers of every device that replied, written one after
// another, and the log entry that is completed as they go out.
struct Line::Job {
    LogEntry entry;
    std::vector<std::pair<std::size_t, Answer>> answers;  // device index, answer
    std::size_t current = 0;
    std::size_t sent = 0;           // bytes of the current answer written
    bool started = false;           // start below is set for the current answer
    bool settled = false;           // the current answer's effects are applied
    bool writing = false;           // some answer byte was written
    Clock::time_point start;
    Clock::time_point previous_end;
    Clock::time_point last_write;   // of the latest answer bytes
    Clock::time_point hang_wait;    // give up waiting for the host to read
    bool hang_seen = false;         // the bytes before a hang-up reached the tty
};

// Devices are built in configuration order, which is also the order in which they answer a shared
// address.
Line::Line(const LineConfig& config, Clock::time_point epoch) : name_(config.name) {
    devices.reserve(config.devices.size());
    for (const auto& d : config.devices) devices.emplace_back(d, epoch);
}

// join blocks until run returns, so stop_fd must already be signalled or the line already ended.
// The descriptors close only after that, so run never works on a closed descriptor.
Line::~Line() {
    join();
    close();
}

std::string Line::tty() const {
    std::lock_guard lock(mutex);
    return tty_;
}

std::filesystem::path Line::link() const {
    std::lock_guard lock(mutex);
    return link_;
}

// Creates the pseudo-terminal pair. The slave is kept open for the line's lifetime so the master
// does not see a hang-up when the host closes its side.
void Line::open(const std::filesystem::path& dir) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) fail("posix_openpt");
    set_cloexec(master_);
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) fail("unlockpt");
    char path[128];
    if (::ptsname_r(master_, path, sizeof path) != 0) fail("ptsname");
    slave_ = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) fail("open pseudo-terminal");
    termios t{};
    if (::tcgetattr(slave_, &t) != 0) fail("tcgetattr");
    ::cfmakeraw(&t);
    // cfmakeraw turns off echo, CR translation and line buffering, so the host reads the bytes
    // exactly as the master writes them.
    if (::tcsetattr(slave_, TCSANOW, &t) != 0) fail("tcsetattr");
    // A nonblocking master makes a write to a full tty fail with EAGAIN, which advance reports as
    // Blocked instead of stalling the thread.
    if (::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) fail("fcntl");

    // Publish atomically: a reader sees either no link or the finished one.
    const auto target = dir / name_;
    // The temporary name carries the process id and is cleared first in case a previous run left
    // it. rename then replaces any old link in one step.
    const auto temp = dir / ("." + name_ + ".new" + std::to_string(::getpid()));
    std::filesystem::remove(temp);
    std::filesystem::create_symlink(path, temp);
    std::filesystem::rename(temp, target);
    // Other threads read tty_ and link_ through tty() and link(), hence the lock.
    std::lock_guard lock(mutex);
    tty_ = path;
    link_ = target;
}

// The thread holds this, so the Line must stay in place until join.
void Line::start(int stop_fd) {
    thread_ = std::thread([this, stop_fd] { run(stop_fd); });
}

void Line::join() {
    if (thread_.joinable()) thread_.join();
}

// Takes the link out under the lock but removes it outside. A failed removal is ignored, and a
// second call finds an empty path and does nothing.
void Line::unpublish() {
    std::filesystem::path link;
    {
        std::lock_guard lock(mutex);
        link = std::move(link_);
        link_.clear();
    }
    if (!link.empty()) {
        std::error_code ec;
        std::filesystem::remove(link, ec);
    }
}

void Line::close() {
    unpublish();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
}

void Line::append(LogEntry entry) {
    {
        std::lock_guard lock(mutex);
        log.push_back(std::move(entry));
    }
    // Waiters on logged are woken after the lock is released.
    logged.notify_all();
}

std::optional<Line::Job> Line::serve(const Received& rx) {
    Job job;
    job.entry.request = rx.bytes;
    job.entry.first_byte = rx.first_byte;
    job.entry.complete = rx.complete;
    // The rate the host set; an unreadable rate (-1) is clamped to 0.
    job.entry.host_baud = std::max(0, line_rate(master_));
    if (const auto request = proto::parse_request(rx.bytes)) {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < devices.size(); ++i) {
            Device& d = devices[i];
            // A device answers only when both the address and the host's rate match its own.
            // Several devices on one address all answer, in order.
            if (d.address() != request->address || d.baud() != job.entry.host_baud) continue;
            if (auto a = d.respond(*request, rx)) {
                // The log records only the bytes before a hang-up.
                job.entry.answer += a->bytes.substr(0, a->hang_at.value_or(a->bytes.size()));
                const bool hangs = a->hang_at.has_value();
                job.answers.emplace_back(i, std::move(*a));
                if (hangs) break;  // nothing follows a hang-up
            }
        }
    }
    // Unanswered or unparsable requests are logged at once and produce no job.
    if (job.answers.empty()) {
        append(std::move(job.entry));
        return std::nullopt;
    }
    // The first answer cannot start before this moment, even when its ready time is earlier.
    job.previous_end = Clock::now();
    return job;
}

// Writes whatever bytes of the job are due by now. Returns Wait with wake set to the next due
// time, Blocked when the master takes no more bytes, Hung after closing the master, and Done when
// all answers are out or a write failed for good.
Line::Step Line::advance(Job& job, Clock::time_point now, Clock::time_point& wake) {
    while (job.current < job.answers.size()) {
        const std::size_t device = job.answers[job.current].first;
        Answer& a = job.answers[job.current].second;
        if (!job.started) {
            // The start is fixed once per answer: after both the previous answer's end and the
            // request's ready time, plus the lead.
            job.start = std::max(job.previous_end, a.ready) + a.lead;
            job.started = true;
        }
        const auto due = [&](std::size_t j) {
            // Example: with start T, first_offset 1 ms and interval 1 ms, byte 0 is due at T+1 ms
            // and byte 2 at T+3 ms. A zero interval makes every byte due together, so one write
            // sends them all.
            return job.start + a.first_offset + static_cast<long>(j) * a.interval;
        };
        const std::size_t limit = a.hang_at.value_or(a.bytes.size());
        if (a.hang_at && job.sent == limit) {
            if (now < due(job.sent)) {
                wake = due(job.sent);
                return Step::Wait;
            }
            // A hang-up discards what the host has not read yet, so let it take
            // the bytes written so far first (for a while at most). They reach
            // the tty's input queue a little after the write: wait until they
            // show there (or briefly, should the host have read them at once),
            // then until the queue is empty.
            if (job.writing) {
                // The wait is capped at 2 s from the first check.
                if (job.hang_wait == Clock::time_point{}) job.hang_wait = now + std::chrono::seconds(2);
                int unread = 0;
                // FIONREAD on the slave counts the bytes the host has not read yet.
                const bool known = ::ioctl(slave_, FIONREAD, &unread) == 0;
                job.hang_seen = job.hang_seen || (known && unread > 0);
                const bool waiting = job.hang_seen ? known && unread > 0
                                                   : now < job.last_write + std::chrono::milliseconds(50);
                if (waiting && now < job.hang_wait) {
                    wake = now + std::chrono::milliseconds(1);
                    return Step::Wait;
                }
            }
            if (job.writing) job.entry.answer_end = job.last_write;
            {
                std::lock_guard lock(mutex);
                // Address and rate changes take effect even on a hang-up.
                devices[device].settle(a);
            }
            hung_ = true;
            append(std::move(job.entry));
            unpublish();  // the tty node goes with the master; its number may be reused
            ::close(master_);
            master_ = -1;
            return Step::Hung;
        }
        std::size_t end = job.sent;
        while (end < limit && due(end) <= now) ++end;
        if (end == job.sent) {
            wake = due(job.sent);
            return Step::Wait;
        }
        if (!job.writing) {
            job.writing = true;
            job.entry.answer_start = now;
        }
        if (end == a.bytes.size() && !a.hang_at && !job.settled) {
            // Everything about the request is visible before its last byte is.
            job.settled = true;
            {
                // Settling before the last write means that a host which sees the final byte and
                // then sends at the new address or rate is already matched by serve.
                std::lock_guard lock(mutex);
                devices[device].settle(a);
            }
            // Only the last answer completes the log entry, with answer_end set to when its final
            // bytes were written.
            if (job.current + 1 == job.answers.size()) {
                job.entry.answer_end = now;
                append(job.entry);
            }
        }
        // Writes may be partial. job.sent records what went out, so the rest is retried once poll
        // reports room.
        const ssize_t w = ::write(master_, a.bytes.data() + job.sent, end - job.sent);
        job.last_write = now;
        if (w < 0) {
            if (errno == EAGAIN || errno == EINTR) return Step::Blocked;
            return Step::Done;  // the line refuses bytes; drop the rest
        }
        job.sent += static_cast<std::size_t>(w);
        if (job.sent < end) return Step::Blocked;
        // When moving on, the next answer restarts its timing from now.
        if (job.sent == a.bytes.size() && !a.hang_at) {
            ++job.current;
            job.sent = 0;
            job.started = job.settled = false;
            job.previous_end = Clock::now();
        }
    }
    return Step::Done;
}

// Reads requests, queues them and serves them one at a time. It wakes at the earliest due time, or
// after 500 ms at most.
void Line::run(int stop_fd) {
    std::string rx;
    Clock::time_point rx_first{};
    // Requests that arrive while a job is being written wait here and are served in the order they
    // arrived.
    std::deque<Received> pending;
    std::optional<Job> job;
    for (;;) {
        auto wake = Clock::now() + std::chrono::milliseconds(500);
        bool blocked = false;
        for (;;) {
            if (!job) {
                if (pending.empty()) break;
                job = serve(pending.front());
                pending.pop_front();
                // A request with no answer is already logged; take the next one.
                if (!job) continue;
            }
            const Step step = advance(*job, Clock::now(), wake);
            if (step == Step::Hung) return;
            if (step == Step::Done) {
                job.reset();
                continue;
            }
            // POLLOUT is requested only when a write would block; otherwise poll would return at
            // once on a writable master.
            blocked = step == Step::Blocked;
            break;
        }

        pollfd fds[2] = {{master_, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0},
                         {stop_fd, POLLIN, 0}};
        // Time left until wake, clamped at zero so that an overdue step makes ppoll return at
        // once.
        const auto left = std::max(wake - Clock::now(), Clock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        if (::ppoll(fds, 2, &ts, nullptr) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Any event on stop_fd ends the thread.
        if (fds[1].revents != 0) return;
        if (fds[0].revents & POLLIN) {
            char buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            const auto t = Clock::now();
            // EAGAIN and EINTR leave n negative, so the loop below adds nothing.
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                hung_ = true;
                return;
            }
            for (ssize_t i = 0; i < n; ++i) {
                // Times are those of the reads: first_byte is when the read holding the request's
                // first byte returned, and complete is when the read holding its CR returned.
                if (rx.empty()) rx_first = t;
                rx.push_back(buf[i]);
                // A request ends at CR, or after 4096 bytes without one, so the buffer cannot grow
                // without limit.
                if (buf[i] == '\r' || rx.size() >= 4096) {
                    pending.push_back({std::move(rx), rx_first, t});
                    rx.clear();
                }
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            hung_ = true;  // cannot happen while the slave side stays open
            return;
        }
    }
}

}  // namespace vilosim::detail
