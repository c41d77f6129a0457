// SPDX-License-Identifier: GPL-3.0-or-later
// A real Mosquitto broker on a free loopback port for the length of a test, and a subscriber
// that records every message it receives. Both wait for readiness (the port accepting, the
// subscription acknowledged), never for a fixed time.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vilo::testing {

// A port nobody listens on now: the kernel's choice for a socket bound to port 0.
inline int FreeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &size);
    ::close(s);
    return ntohs(address.sin_port);
}

inline bool Accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool accepted = ::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(s);
    return accepted;
}

class Broker {
public:
    // Starts mosquitto with a config file in dir; Running() tells whether it came up.
    explicit Broker(const std::string &dir) : port_(FreeLoopbackPort()) {
        const std::string config = dir + "/mosquitto.conf";
        std::ofstream(config) << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\npersistence false\n";
        const std::string log = dir + "/mosquitto.log";
        pid_ = ::fork();
        if (pid_ == 0) {  // only what may run between fork and exec in a threaded process
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execlp("mosquitto", "mosquitto", "-c", config.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 400 && !Accepts(port_); ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        running_ = Accepts(port_);
    }
    ~Broker() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Broker(const Broker &) = delete;
    Broker &operator=(const Broker &) = delete;

    bool Running() const { return running_; }
    int Port() const { return port_; }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }

private:
    int port_;
    pid_t pid_ = -1;
    bool running_ = false;
};

struct Message {
    std::string topic, payload;
    bool retained = false;
};

class Subscriber {
public:
    // Subscribes to pattern (QoS 1); Ready() once the broker has acknowledged it.
    Subscriber(int port, const std::string &pattern) {
        mosquitto_lib_init();
        client_ = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(client_, [](mosquitto *, void *self, const mosquitto_message *m) {
            static_cast<Subscriber *>(self)->Add({m->topic, std::string(static_cast<const char *>(m->payload),
                                                                        static_cast<std::size_t>(m->payloadlen)),
                                                  m->retain});
        });
        mosquitto_subscribe_callback_set(client_, [](mosquitto *, void *self, int, int, const int *) {
            auto *subscriber = static_cast<Subscriber *>(self);
            std::lock_guard lock(subscriber->mutex_);
            subscriber->subscribed_ = true;
            subscriber->changed_.notify_all();
        });
        if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) return;
        mosquitto_subscribe(client_, nullptr, pattern.c_str(), 1);
        mosquitto_loop_start(client_);
    }
    ~Subscriber() {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, true);
        mosquitto_destroy(client_);
    }
    Subscriber(const Subscriber &) = delete;
    Subscriber &operator=(const Subscriber &) = delete;

    bool Ready(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return subscribed_; });
    }
    // Waits until the messages so far satisfy the condition.
    bool WaitFor(const std::function<bool(const std::vector<Message> &)> &condition,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return condition(messages_); });
    }
    std::vector<Message> Messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    void Add(Message message) {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
        changed_.notify_all();
    }

    mosquitto *client_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Message> messages_;
    bool subscribed_ = false;
};

// The messages on topics ending with suffix.
inline std::vector<Message> On(const std::vector<Message> &messages, const std::string &suffix) {
    std::vector<Message> found;
    for (const Message &m : messages)
        if (m.topic.size() >= suffix.size() && m.topic.compare(m.topic.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.push_back(m);
    return found;
}

}  // namespace vilo::testing
