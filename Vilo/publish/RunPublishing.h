// SPDX-License-Identifier: GPL-3.0-or-later
// The window's measurement published on an MQTT broker, as the project's setting asks: each
// run of StartStop gets a publisher for the found transmitter, whose cycles and error-log
// lines it forwards; when the run ends, what is still queued drains in the background.
//
// Threads: made and driven on the GUI thread; the measurement's observer runs on the job's
// thread and the event observer on a publisher's thread. The destructor waits (bounded by
// the drain limit) for the publishers of ended runs.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "measure/Thread.h"
#include "publish/Publisher.h"

namespace vilo {

class RunPublishing {
public:
    // Becomes the measurement's pass observer; the measurement must outlive it, and no run may
    // be going on yet.
    explicit RunPublishing(Measurement &measurement);
    ~RunPublishing();
    RunPublishing(const RunPublishing &) = delete;
    RunPublishing &operator=(const RunPublishing &) = delete;

    // Told what happens to the connection (on a publisher's thread), with a line for the user.
    void OnEvent(std::function<void(BrokerEvent, const std::string &)> observer);

    // Before a run starts: nothing when the setting does not publish; else the publisher for
    // the device is started, or the reason it cannot be (a URL that is no broker's, a
    // credentials file others may read), and the run should not start. A previous run's
    // publisher of the same transmitter that is still sending is waited for (at most its drain
    // limit).
    std::optional<std::string> BeforeStart(const MqttSetting &setting, const TDevice &device);
    // The run has ended (or did not start): its publisher sends what is queued, says
    // "offline" and closes, without holding up the caller.
    void AfterEnd();
    // A run publishes now.
    bool Publishing() const;

    // Settings for tests: the queue and drain limits of the next publishers.
    void SetLimits(std::size_t queueLimit, std::chrono::milliseconds drainLimit);

private:
    void Forward(const PassReport &pass);

    Measurement &measurement_;
    mutable std::mutex mutex_;
    std::shared_ptr<Publisher> current_;
    std::vector<std::shared_ptr<Publisher>> ending_;
    std::function<void(BrokerEvent, const std::string &)> onEvent_;
    std::size_t queueLimit_ = kDefaultQueueLimit;
    std::chrono::milliseconds drainLimit_ = kDefaultDrainLimit;
};

// The name of this machine as the topics carry it.
std::string ThisHostName();

}  // namespace vilo
