// SPDX-License-Identifier: GPL-3.0-or-later
#include "publish/Publisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <system_error>

namespace vilo {
namespace {

using Steady = std::chrono::steady_clock;

constexpr int kKeepAliveSeconds = 30;
// How long mosquitto_loop waits at most; a message submitted meanwhile wakes it at once.
constexpr int kLoopMs = 100;
// Messages handed to a connection before their acknowledgements: enough to keep a line busy,
// few enough that a backlog of a day goes out without a copy of it inside the library.
constexpr std::size_t kWindow = 256;
constexpr std::chrono::milliseconds kFirstPause{500};
constexpr std::chrono::milliseconds kLongestPause{30'000};
constexpr std::chrono::seconds kConnackLimit{10};
constexpr std::chrono::milliseconds kClosingRetry{100};
// At the end: how long the status "offline" and the goodbye may take besides the drain.
constexpr std::chrono::milliseconds kGoodbyeLimit{1000};

// CONNACK codes of MQTT 3.1.1 that no retry can mend.
constexpr int kBadUserOrPassword = 4;
constexpr int kNotAuthorised = 5;

void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

Publisher::Publisher(PublisherSettings settings) : settings_(std::move(settings)), serial_(settings_.serial) {
    InitLibrary();
}

void Publisher::SetSerial(const std::string &serial) {
    std::lock_guard lock(mutex_);
    serial_ = serial;
}

Publisher::~Publisher() { Close(); }

bool Publisher::Start() {
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

std::string Publisher::RefusalText() const {
    std::lock_guard lock(mutex_);
    return refusal_;
}

std::size_t Publisher::Queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void Publisher::SubmitReading(const PassReport &pass) {
    if (!pass.complete && pass.status == EX_OK) return;  // cut short by a stop request
    Entry entry;
    {
        std::lock_guard lock(mutex_);
        entry.reading = RecordOf(pass, ++seq_);
        ++totals_.cycles;
    }
    Submit(std::move(entry));
}

void Publisher::SubmitErrorLine(const std::string &line) {
    Entry entry;
    entry.errorLine = line.empty() ? " " : line;
    Submit(std::move(entry));
}

void Publisher::Submit(Entry entry) {
    bool firstDrop = false;
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= settings_.queueLimit) {
            ++totals_.dropped;
            ++droppedUnreported_;
            firstDrop = !droppingNow_;
            droppingNow_ = true;
        } else {
            entry.number = nextNumber_++;
            queue_.push_back(std::move(entry));
            if (client_ && handed_ + 1 == queue_.size()) HandMore();
        }
    }
    if (firstDrop)
        Tell(BrokerEvent::QueueFull, "MQTT " + settings_.topicPrefix + ": очередь заполнена (" +
                                         std::to_string(settings_.queueLimit) +
                                         " сообщений), новые сообщения не сохраняются и считаются");
}

// With mutex_ and a connection: the next queued entries go to the library, in order.
void Publisher::HandMore() {
    while (handed_ < queue_.size() && handed_ < kWindow) {
        Entry &entry = queue_[handed_];
        const bool isReading = entry.errorLine.empty();
        const std::string topic = isReading ? ReadingTopic(settings_.topicPrefix) : ErrorTopic(settings_.topicPrefix);
        const std::string payload = isReading ? ReadingJson(entry.reading, serial_) : entry.errorLine;
        int mid = 0;
        if (mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                              false) != MOSQ_ERR_SUCCESS)
            return;  // the connection is going; the entry goes again after the next connect
        entry.mid = mid;
        entry.acked = false;
        mids_[mid] = entry.number;
        ++handed_;
    }
}

void Publisher::ConnectCallback(mosquitto *, void *self, int code) {
    auto *publisher = static_cast<Publisher *>(self);
    std::lock_guard lock(publisher->ackMutex_);
    publisher->connack_ = code;
}

void Publisher::PublishCallback(mosquitto *, void *self, int mid) {
    auto *publisher = static_cast<Publisher *>(self);
    std::lock_guard lock(publisher->ackMutex_);
    publisher->acks_.push_back(mid);
}

void Publisher::Tell(BrokerEvent event, const std::string &text) {
    if (onEvent_) onEvent_(event, text);
}

bool Publisher::ClosingDue() const { return closing_ && (queue_.empty() || Steady::now() >= deadline_); }

void Publisher::Run() {
    Loop();
    finished_ = true;
}

void Publisher::Loop() {
    std::chrono::milliseconds pause = kFirstPause;
    bool outageTold = false;
    for (;;) {
        const SessionEnd end = Session();
        if (end == SessionEnd::Refused || end == SessionEnd::Closed) return;
        if (end == SessionEnd::Lost) pause = kFirstPause, outageTold = false;
        if (!outageTold) {
            outageTold = true;
            // A certificate that is not trusted will not mend itself: say so.
            const std::string why = lastFailure_ == MOSQ_ERR_TLS
                                        ? " (TLS не установлен: сертификат брокера не принят, см. --mqtt-cafile)"
                                        : "";
            Tell(end == SessionEnd::Lost ? BrokerEvent::Lost : BrokerEvent::Unreachable,
                 "MQTT " + settings_.topicPrefix + ": брокер " + settings_.broker.Url() +
                     (end == SessionEnd::Lost ? " потерян" : " недоступен") + why + ", сообщения ждут в очереди");
        }
        std::unique_lock lock(mutex_);
        if (closing_) {
            // No growing pause at the end: the drain limit bounds the attempts.
            if (queue_.empty() || Steady::now() >= deadline_) return;
            lock.unlock();
            std::this_thread::sleep_for(kClosingRetry);
            continue;
        }
        wake_.wait_for(lock, pause, [this] { return closing_; });
        pause = std::min(pause * 2, kLongestPause);
    }
}

Publisher::SessionEnd Publisher::Session() {
    {
        std::lock_guard lock(ackMutex_);
        connack_ = -1;
        acks_.clear();
    }
    mosquitto *client = mosquitto_new(settings_.clientId.c_str(), true, this);
    if (!client) return SessionEnd::NotConnected;
    mosquitto_threaded_set(client, true);
    mosquitto_connect_callback_set(client, ConnectCallback);
    mosquitto_publish_callback_set(client, PublishCallback);
    const std::string status = StatusTopic(settings_.topicPrefix);
    mosquitto_will_set(client, status.c_str(), static_cast<int>(kOffline.size()), kOffline.data(), 1, true);
    if (settings_.credentials)
        mosquitto_username_pw_set(client, settings_.credentials->user.c_str(), settings_.credentials->password.c_str());
    if (settings_.broker.tls)
        mosquitto_tls_set(client, settings_.caFile.empty() ? nullptr : settings_.caFile.c_str(),
                          settings_.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);

    SessionEnd end = SessionEnd::NotConnected;
    lastFailure_ = mosquitto_connect_async(client, settings_.broker.host.c_str(), settings_.broker.port,
                                           kKeepAliveSeconds);
    if (lastFailure_ == MOSQ_ERR_SUCCESS && AwaitConnack(client)) {
        Online(client);
        end = SessionEnd::Lost;
        for (;;) {
            if (mosquitto_loop(client, kLoopMs, 1) != MOSQ_ERR_SUCCESS) break;
            ProcessAcks();
            std::unique_lock lock(mutex_);
            if (ClosingDue()) {
                lock.unlock();
                EndCleanly(client);
                end = SessionEnd::Closed;
                break;
            }
        }
    } else if (refused_) {
        end = SessionEnd::Refused;
    }
    Offline();
    mosquitto_destroy(client);
    return end;
}

// Until the broker has answered the connection; true when it accepted it.
bool Publisher::AwaitConnack(mosquitto *client) {
    const Steady::time_point limit = Steady::now() + kConnackLimit;
    for (;;) {
        // A broker that refuses answers and then closes: the answer counts, not the close.
        lastFailure_ = mosquitto_loop(client, kLoopMs, 1);
        const bool looping = lastFailure_ == MOSQ_ERR_SUCCESS;
        int code = -1;
        {
            std::lock_guard lock(ackMutex_);
            code = connack_;
        }
        if (code == 0) return true;
        if (code == kBadUserOrPassword || code == kNotAuthorised) {
            std::string text = "MQTT: брокер " + settings_.broker.Url() + " отказал в подключении: " +
                               (code == kBadUserOrPassword ? "неверное имя пользователя или пароль"
                                                           : "нет права на подключение (имя пользователя или пароль?)");
            {
                std::lock_guard lock(mutex_);
                refusal_ = text;
            }
            refused_ = true;
            Tell(BrokerEvent::Refused, text);
            return false;
        }
        if (code > 0 || !looping) return false;  // busy, another protocol, or gone: try again later
        std::lock_guard lock(mutex_);
        if (Steady::now() >= limit || (closing_ && Steady::now() >= deadline_)) return false;
    }
}

// The connection is up: "online" again (a broker that went away has published the last
// will), the count of what did not fit, then the queue from its front.
void Publisher::Online(mosquitto *client) {
    const std::string status = StatusTopic(settings_.topicPrefix);
    mosquitto_publish(client, nullptr, status.c_str(), static_cast<int>(kOnline.size()), kOnline.data(), 1, true);
    std::size_t queued = 0;
    {
        std::lock_guard lock(mutex_);
        if (droppedUnreported_ > 0) {
            const std::string line = "MQTT: " + std::to_string(droppedUnreported_) +
                                     " сообщений не поместились в очередь и не отправлены";
            const std::string topic = ErrorTopic(settings_.topicPrefix);
            mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(line.size()), line.data(), 1, false);
            droppedUnreported_ = 0;
        }
        droppingNow_ = false;
        client_ = client;
        handed_ = 0;
        mids_.clear();
        HandMore();
        queued = queue_.size();
    }
    Tell(BrokerEvent::Connected, "MQTT " + settings_.topicPrefix + ": подключено к " + settings_.broker.Url() +
                                     (queued > 0 ? ", в очереди " + std::to_string(queued) : ""));
}

// The connection is gone: whatever was handed to it and not acknowledged goes again.
void Publisher::Offline() {
    std::lock_guard lock(mutex_);
    client_ = nullptr;
    handed_ = 0;
    mids_.clear();
    for (Entry &entry : queue_) entry.mid = 0, entry.acked = false;
}

void Publisher::ProcessAcks() {
    std::vector<int> acks;
    {
        std::lock_guard lock(ackMutex_);
        acks.swap(acks_);
    }
    if (acks.empty()) return;
    std::lock_guard lock(mutex_);
    for (const int mid : acks) {
        const auto found = mids_.find(mid);
        if (found == mids_.end()) continue;  // the status, or a message of an earlier connection
        if (!queue_.empty() && found->second >= queue_.front().number) {
            const std::size_t index = static_cast<std::size_t>(found->second - queue_.front().number);
            if (index < handed_) queue_[index].acked = true;
        }
        mids_.erase(found);
    }
    while (!queue_.empty() && handed_ > 0 && queue_.front().acked) {
        queue_.pop_front();
        --handed_;
        ++totals_.sent;
    }
    if (queue_.size() < settings_.queueLimit) droppingNow_ = false;  // a later overflow is told again
    if (client_) HandMore();
}

// "offline" while the connection is still up, then a goodbye (which cancels the last will).
void Publisher::EndCleanly(mosquitto *client) {
    const std::string status = StatusTopic(settings_.topicPrefix);
    int mid = 0;
    mosquitto_publish(client, &mid, status.c_str(), static_cast<int>(kOffline.size()), kOffline.data(), 1, true);
    const Steady::time_point limit = Steady::now() + kGoodbyeLimit;
    bool acknowledged = false;
    while (!acknowledged && Steady::now() < limit) {
        if (mosquitto_loop(client, kLoopMs, 1) != MOSQ_ERR_SUCCESS) return;  // the will says it
        std::lock_guard lock(ackMutex_);
        acknowledged = std::find(acks_.begin(), acks_.end(), mid) != acks_.end();
    }
    ProcessAcks();
    mosquitto_disconnect(client);
    while (Steady::now() < limit && mosquitto_loop(client, kLoopMs, 1) == MOSQ_ERR_SUCCESS) {
    }
}

void Publisher::BeginClose() {
    {
        std::lock_guard lock(mutex_);
        if (!closing_) {
            closing_ = true;
            deadline_ = Steady::now() + settings_.drainLimit;
        }
    }
    wake_.notify_all();
}

PublisherTotals Publisher::Close() {
    BeginClose();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    totals_.unsent = queue_.size();
    return totals_;
}

}  // namespace vilo
