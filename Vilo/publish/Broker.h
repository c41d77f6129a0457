// SPDX-License-Identifier: GPL-3.0-or-later
// Where the readings go: an MQTT broker named by a URL, and the user name and password it
// may want, given on the command line or kept in a file that only its owner can read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vilo {

struct BrokerAddress {
    std::string host;
    int port = 1883;
    bool tls = false;  // mqtts://
    std::string Url() const;  // as the user reads it: "mqtt://host:1883"
};

inline constexpr int kMqttPort = 1883;
inline constexpr int kMqttsPort = 8883;

// "mqtt://HOST[:PORT]" or "mqtts://HOST[:PORT]" (an IPv6 host in brackets); no user, path or
// query. Nothing, with the reason in problem, for anything else.
std::optional<BrokerAddress> ParseBrokerUrl(std::string_view url, std::string &problem);

struct Credentials {
    std::string user;
    std::string password;
};

// A credentials file: the user name on its first line, the password on its second. Refused
// when others than its owner may read or write it, when it belongs to another user, or when
// it has no user name; the reason in problem.
std::optional<Credentials> ReadCredentialsFile(const std::string &path, std::string &problem);

}  // namespace vilo
