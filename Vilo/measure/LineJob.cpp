// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/LineJob.h"

#include <system_error>

#include "comm/DeviceSearch.h"

namespace vilo {
namespace {

// How long a line whose members are all absent waits before it looks at the records again
// (it wakes at once for a stop request).
constexpr std::chrono::milliseconds kAbsentRecheck{100};

}  // namespace

// Each member gets its own atomic end behind a unique_ptr because std::atomic cannot be moved.
// Every end starts as NotRun, and each member has one CellTexts.
LineJob::LineJob(std::vector<LineMember> members) : members_(std::move(members)), cells_(members_.size()) {
    for (std::size_t i = 0; i < members_.size(); ++i)
        ends_.push_back(std::make_unique<std::atomic<RunEnd>>(RunEnd::NotRun));
}

// Stop comes before join so that a waiting or cycling thread ends. Destroying a still-joinable
// std::thread would terminate the program.
LineJob::~LineJob() {
    RequestStop();
    Wait();
}

bool LineJob::Start() {
    // An empty line is refused. So is a second Start while the thread object is joinable, which
    // stays true after the run finishes until Wait joins it.
    if (members_.empty() || thread_.joinable()) return false;
    const Clock::time_point now = Clock::now();
    // jobs_ is filled under the lock because RequestStop and StopMember read it under the same
    // lock.
    std::lock_guard lock(mutex_);
    for (LineMember &member : members_) {
        jobs_.push_back(std::make_shared<TJob>(member.context, MeasurementControls{}, followUpdates_));
        member.context.device.Update([&](TDevice &d) {
            d.LastPlotTime.fill(now);
            d.PlotX.fill(0);
        });
        member.context.screen.ClearErrorLog();
    }
    try {
        // Set before the thread exists so Running() is already true when Start returns true. It is
        // reset if std::thread throws.
        running_ = true;
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error &) {
        running_ = false;
        return false;
    }
    return true;
}

void LineJob::RequestStop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        // Marking each job lets a member in mid-cycle end after its current quantity. The notify
        // outside the lock cuts short the absent-member wait in Poll.
        for (const auto &job : jobs_) job->StopRequested = true;
    }
    wake_.notify_all();
}

void LineJob::StopMember(std::size_t member) {
    std::lock_guard lock(mutex_);
    if (member < jobs_.size()) jobs_[member]->StopRequested = true;
}

void LineJob::Wait() {
    if (thread_.joinable()) thread_.join();
}

void LineJob::EndAll(RunEnd end) {
    // Only ends still NotRun are overwritten, so an earlier end such as a refused address or a
    // stop is kept. Run's final EndAll(Aborted) marks only members that never ended.
    for (const auto &memberEnd : ends_)
        if (memberEnd->load() == RunEnd::NotRun) *memberEnd = end;
}

void LineJob::Run() {
    try {
        // The first member's record supplies the rate and the parent port for the whole line.
        const TDevice first = members_.front().context.device.Get();
        PortCycle port(first.Baudrate, kMeasurementTimeout);
        if (!port.Ready()) {
            for (LineMember &member : members_) SetupRefused(member.context.screen, port, first.Baudrate);
            portCode_ = port.SetupCode();
            EndAll(RunEnd::PortFailed);
        } else {
            // An address that is no bus address never reaches the line.
            for (std::size_t i = 0; i < members_.size(); ++i) {
                const TDevice device = members_[i].context.device.Get();
                // Such a member ends as PortFailed here, and Poll skips it from then on.
                if (device.Present && !IsByteNumber(device.Address)) {
                    members_[i].context.screen.AddErrorLine(AddressRefusedLine(device.Address));
                    *ends_[i] = RunEnd::PortFailed;
                }
            }
            if (port.Open(first.ParentPort) != EX_OK) {
                portCode_ = port.FailedCode();
                EndAll(RunEnd::PortFailed);
            } else {
                if (readSerials_) ReadSerialNumbers(port.Handle());
                Poll(port.Handle());
                port.Close();
            }
        }
    } catch (...) {
        // The port has been closed and the handle freed on the way out.
    }
    EndAll(RunEnd::Aborted);
    running_ = false;
}

void LineJob::ReadSerialNumbers(EX_HANDLE handle) {
    for (std::size_t i = 0; i < members_.size() && !stop_; ++i) {
        const TDevice device = members_[i].context.device.Get();
        // Skipped for members already ended, absent, or with a known number. The loop stops early
        // on a stop request.
        if (ends_[i]->load() == RunEnd::NotRun && device.Present && (device.ZNum.empty() || device.ZNum == "0"))
            ReadSerialNumber(members_[i].context, handle);
    }
}

// Each member's cycle in turn, until every member has ended.
void LineJob::Poll(EX_HANDLE handle) {
    for (;;) {
        bool anyActive = false;
        bool anyPresent = false;
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (ends_[i]->load() != RunEnd::NotRun) continue;
            TJob &job = *jobs_[i];
            // A stop request ends a member before its next cycle, as TooManyErrors when the job
            // ended on its error count.
            if (job.StopRequested) {
                *ends_[i] = job.EndedOnErrors() ? RunEnd::TooManyErrors : RunEnd::Stopped;
                continue;
            }
            anyActive = true;
            const TDevice device = members_[i].context.device.Get();
            // An absent member still counts as active, so the line waits for it instead of
            // returning.
            if (!device.Present) continue;
            anyPresent = true;
            const PassReport report = job.Cycle(handle, device, cells_[i]);
            if (members_[i].onPass) members_[i].onPass(report);
        }
        if (!anyActive) return;
        // With every active member absent, the loop rechecks the records every 100 ms rather than
        // spinning.
        if (!anyPresent) {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, kAbsentRecheck, [this] { return stop_.load(); });
        }
    }
}

}  // namespace vilo
