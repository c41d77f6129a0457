// SPDX-License-Identifier: GPL-3.0-or-later
// Several transmitters on one line, measured in turn by one thread that holds the port. Each
// transmitter keeps a measurement job of its own (its own record, screen, error count and
// cells), so what it reads and derives is exactly what the job reads and derives for a single
// transmitter; the line only decides whose cycle comes next.
//
// Threads: LineJob owns its thread; the destructor asks it to stop and waits. The members'
// observers run on that thread. A member's context must outlive the LineJob.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "measure/Thread.h"

namespace vilo {

struct LineMember {
    OperationContext context;                        // the transmitter's record, screen, map
    std::function<void(const PassReport &)> onPass;  // after each of its cycles
};

class LineJob {
public:
    // The members' records name the port and the rate; all of them must share both.
    explicit LineJob(std::vector<LineMember> members);
    ~LineJob();
    LineJob(const LineJob &) = delete;
    LineJob &operator=(const LineJob &) = delete;

    // Sets a member's observer (before Start), for an observer that needs the LineJob.
    void OnPass(std::size_t member, std::function<void(const PassReport &)> observer) {
        members_.at(member).onPass = std::move(observer);
    }
    // Before the first cycle, the factory number of each transmitter whose record has none
    // (empty or "0") is read into its record (before Start). One that cannot be read stays
    // unknown, without a log line; the measurement itself is not touched.
    void ReadSerialNumbersFirst(bool read) { readSerials_ = read; }
    // Starts the thread; false when it cannot be made.
    bool Start();
    // Every member ends after the quantity in progress.
    void RequestStop();
    // One member ends after its cycle in progress; the others go on (from its observer too).
    void StopMember(std::size_t member);
    // The thread has not yet finished its run.
    bool Running() const { return running_; }
    void Wait();

    // How a member's run ended (NotRun while it runs).
    RunEnd MemberEnd(std::size_t member) const { return ends_[member]->load(); }
    // The library's code of the port's failed setting or opening, else 0.
    std::int32_t PortFailureCode() const { return portCode_; }
    std::size_t Size() const { return members_.size(); }

private:
    void Run();
    void ReadSerialNumbers(EX_HANDLE handle);
    void Poll(EX_HANDLE handle);
    void EndAll(RunEnd end);

    std::vector<LineMember> members_;
    std::vector<std::shared_ptr<TJob>> jobs_;
    std::vector<std::unique_ptr<std::atomic<RunEnd>>> ends_;
    std::vector<CellTexts> cells_;
    bool readSerials_ = false;
    std::atomic<bool> followUpdates_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<std::int32_t> portCode_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

}  // namespace vilo
