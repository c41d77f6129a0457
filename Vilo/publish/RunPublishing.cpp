// SPDX-License-Identifier: GPL-3.0-or-later
#include "publish/RunPublishing.h"

#include <unistd.h>

namespace vilo {

std::string ThisHostName() {
    char name[256] = "";
    // Passing one byte less than the buffer keeps its final zero from the initialiser even if the
    // name is cut short; a failure or an empty name gives "localhost".
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

RunPublishing::RunPublishing(Measurement &measurement) : measurement_(measurement) {
    measurement_.OnPass([this](const PassReport &pass) { Forward(pass); });
}

RunPublishing::~RunPublishing() {
    measurement_.OnPass({});  // no run goes on (see the header)
    // AfterEnd moves a still-current publisher into ending_ after BeginClose, so the loop below
    // closes it as well.
    AfterEnd();
    std::vector<std::shared_ptr<Publisher>> ending;
    {
        std::lock_guard lock(mutex_);
        ending.swap(ending_);
    }
    // Close runs outside mutex_ because it waits up to the drain limit, and the publisher's thread
    // may be blocked meanwhile in the event observer, which locks mutex_.
    for (const auto &publisher : ending) publisher->Close();
}

void RunPublishing::OnEvent(std::function<void(BrokerEvent, const std::string &)> observer) {
    std::lock_guard lock(mutex_);
    onEvent_ = std::move(observer);
}

void RunPublishing::SetLimits(std::size_t queueLimit, std::chrono::milliseconds drainLimit) {
    std::lock_guard lock(mutex_);
    queueLimit_ = queueLimit;
    drainLimit_ = drainLimit;
}

std::optional<std::string> RunPublishing::BeforeStart(const MqttSetting &setting, const TDevice &device) {
    // A publisher left over from a run that skipped AfterEnd starts closing before anything else,
    // so at most one publisher is current.
    AfterEnd();
    if (!setting.Publish) return std::nullopt;
    std::string problem;
    const std::optional<BrokerAddress> broker = ParseBrokerUrl(setting.Url, problem);
    if (!broker) return "MQTT: " + problem;
    PublisherSettings settings{.broker = *broker};
    if (!setting.Credentials.empty()) {
        settings.credentials = ReadCredentialsFile(setting.Credentials, problem);
        if (!settings.credentials) return "MQTT: " + problem;
    }
    const std::string host = ThisHostName();
    settings.topicPrefix = TopicPrefix(host, device.ParentPort, device.Address);
    // The last run's publisher of the same transmitter finishes first: both under one client
    // name would throw each other off the broker, and its "offline" could follow our "online".
    std::vector<std::shared_ptr<Publisher>> sameTransmitter;
    {
        std::lock_guard lock(mutex_);
        for (auto &publisher : ending_)
            if (publisher->TopicPrefix() == settings.topicPrefix) sameTransmitter.push_back(std::move(publisher));
        std::erase(ending_, nullptr);
    }
    for (const auto &publisher : sameTransmitter) publisher->Close();  // at most its drain limit
    // Built from the same host, port and address as the topic prefix, so a later run for this
    // transmitter uses the same client name.
    settings.clientId = "vilo-" + host + "-" + device.ParentPort + "-" + device.Address;
    settings.serial = device.ZNum;

    std::lock_guard lock(mutex_);
    settings.queueLimit = queueLimit_;
    settings.drainLimit = drainLimit_;
    auto publisher = std::make_shared<Publisher>(std::move(settings));
    // The observer is copied under mutex_ and called after the lock is released, so it may call
    // OnEvent without locking mutex_ twice.
    publisher->OnEvent([this](BrokerEvent event, const std::string &text) {
        std::function<void(BrokerEvent, const std::string &)> observer;
        {
            std::lock_guard lock(mutex_);
            observer = onEvent_;
        }
        if (observer) observer(event, text);
    });
    // On failure the publisher is destroyed here and current_ stays empty, so Forward passes
    // nothing on.
    if (!publisher->Start()) return "MQTT: нет потока для публикации";
    current_ = std::move(publisher);
    return std::nullopt;
}

void RunPublishing::AfterEnd() {
    std::lock_guard lock(mutex_);
    // Publishers of earlier runs that have finished are let go.
    std::erase_if(ending_, [](const std::shared_ptr<Publisher> &p) { return p->Finished(); });
    if (!current_) return;
    current_->BeginClose();
    ending_.push_back(std::move(current_));
    current_.reset();
}

bool RunPublishing::Publishing() const {
    std::lock_guard lock(mutex_);
    return current_ != nullptr;
}

void RunPublishing::Forward(const PassReport &pass) {
    std::shared_ptr<Publisher> publisher;
    {
        std::lock_guard lock(mutex_);
        // Holding a copy keeps the publisher alive through the submits even if AfterEnd moves it
        // away meanwhile.
        publisher = current_;
    }
    if (!publisher) return;
    // The pass's error-log lines are queued ahead of its reading.
    for (const std::string &line : pass.logLines) publisher->SubmitErrorLine(line);
    publisher->SubmitReading(pass);
}

}  // namespace vilo
