// SPDX-License-Identifier: GPL-3.0-or-later
// Publishes one transmitter's measurement on an MQTT broker: each cycle as a JSON message on
// …/reading, its error-log lines on …/error (both QoS 1), and a retained …/status that says
// "online" while the run is connected and "offline" when it ends or dies (the last will).
//
// Nothing is lost while the broker is away: every message waits in a bounded queue until the
// broker has acknowledged it, and goes out in order once it is back; the connection is tried
// again with a growing pause. A message that does not fit is counted (its seq stays unused,
// so subscribers see the gap) and reported once the broker is back, never dropped silently.
// A broker that refuses the user name or password ends the publishing for good (Refused).
//
// Threads: one connection and one thread per Publisher (the last will is per connection).
// Submit… may be called from any thread; the event observer runs on the publisher's thread
// (and on a submitting thread for QueueFull). Close, or the destructor, ends the thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "publish/Broker.h"
#include "publish/ReadingMessage.h"

struct mosquitto;

namespace vilo {

// A day of cycles at the default rate: six exchanges of about 28 bytes each way at 9600 baud
// take about 175 ms, some 494 000 cycles a day.
inline constexpr std::size_t kDefaultQueueLimit = 500'000;
// How long the end of a run waits for what is still queued.
inline constexpr std::chrono::milliseconds kDefaultDrainLimit{5000};

struct PublisherSettings {
    BrokerAddress broker;
    std::optional<Credentials> credentials;
    std::string caFile;        // mqtts: the certificates to trust; empty: the system's
    std::string clientId;      // the same for the same transmitter, so a restart takes over
    std::string topicPrefix;   // vilo/<host>/<port>/<address>
    std::string serial;        // the transmitter's factory number as the record has it
    std::size_t queueLimit = kDefaultQueueLimit;
    std::chrono::milliseconds drainLimit = kDefaultDrainLimit;
};

enum class BrokerEvent {
    Connected,    // (again) connected; status "online" published
    Unreachable,  // the broker cannot be reached; messages are kept
    Lost,         // the connection was lost; messages are kept
    Refused,      // the broker refused the user name or password; publishing has ended
    QueueFull,    // the queue is full: messages are being left out (counted)
};

struct PublisherTotals {
    std::uint64_t cycles = 0;   // readings handed over
    std::uint64_t sent = 0;     // messages the broker acknowledged
    std::uint64_t dropped = 0;  // messages that did not fit into the queue
    std::uint64_t unsent = 0;   // messages still queued when the run ended
};

class Publisher {
public:
    explicit Publisher(PublisherSettings settings);
    ~Publisher();
    Publisher(const Publisher &) = delete;
    Publisher &operator=(const Publisher &) = delete;

    // Before Start: told what happens to the connection, with a line for the user.
    void OnEvent(std::function<void(BrokerEvent, const std::string &)> observer) { onEvent_ = std::move(observer); }
    // Starts the connection's thread; false when it cannot be made.
    bool Start();

    // One cycle of the job (a pass cut short by a stop request is no cycle and is ignored).
    void SubmitReading(const PassReport &pass);
    // A line of the transmitter's error log.
    void SubmitErrorLine(const std::string &line);
    // The transmitter's factory number, once it is known (the messages not yet sent carry it).
    void SetSerial(const std::string &serial);

    bool Refused() const { return refused_; }
    // The thread has ended: after a refusal, or after Close has done its work.
    bool Finished() const { return finished_; }
    std::string RefusalText() const;
    // Messages waiting now (not yet acknowledged).
    std::size_t Queued() const;
    const std::string &TopicPrefix() const { return settings_.topicPrefix; }

    // Ends the run: what is queued goes out while the broker takes it, for at most the drain
    // limit; then the status "offline" is published and the connection closed. Idempotent.
    PublisherTotals Close();
    // The first half of Close, which returns at once: several publishers drain side by side.
    void BeginClose();

private:
    struct Entry {
        std::uint64_t number = 0;  // position in the run, for the acknowledgements
        ReadingRecord reading;
        std::string errorLine;     // not empty: a line of the error log instead of a reading
        int mid = 0;
        bool acked = false;
    };
    enum class SessionEnd { NotConnected, Lost, Refused, Closed };

    void Run();
    void Loop();
    SessionEnd Session();
    bool AwaitConnack(mosquitto *client);
    void Online(mosquitto *client);
    void Offline();
    void ProcessAcks();
    void HandMore();
    void Submit(Entry entry);
    void EndCleanly(mosquitto *client);
    bool ClosingDue() const;  // with mutex_
    void Tell(BrokerEvent event, const std::string &text);

    static void ConnectCallback(mosquitto *client, void *self, int code);
    static void PublishCallback(mosquitto *client, void *self, int mid);

    const PublisherSettings settings_;
    std::function<void(BrokerEvent, const std::string &)> onEvent_;

    mutable std::mutex mutex_;  // everything below up to the acknowledgements
    std::condition_variable wake_;
    std::deque<Entry> queue_;
    std::size_t handed_ = 0;  // the entries at the front handed to the connection
    std::unordered_map<int, std::uint64_t> mids_;
    std::uint64_t nextNumber_ = 0;
    std::uint64_t seq_ = 0;
    std::string serial_;
    mosquitto *client_ = nullptr;  // while connected
    bool closing_ = false;
    std::chrono::steady_clock::time_point deadline_;
    bool droppingNow_ = false;
    std::uint64_t droppedUnreported_ = 0;
    PublisherTotals totals_;
    std::string refusal_;
    std::atomic<bool> refused_{false};
    std::atomic<bool> finished_{false};

    int lastFailure_ = 0;  // the library's code of the last failed connection, on the thread

    std::mutex ackMutex_;  // filled by libmosquitto's callbacks
    std::vector<int> acks_;
    int connack_ = -1;

    std::thread thread_;
};

}  // namespace vilo
