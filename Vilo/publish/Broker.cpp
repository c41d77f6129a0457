// SPDX-License-Identifier: GPL-3.0-or-later
#include "publish/Broker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fstream>

namespace vilo {

std::string BrokerAddress::Url() const {
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return (tls ? "mqtts://" : "mqtt://") + shownHost + ":" + std::to_string(port);
}

std::optional<BrokerAddress> ParseBrokerUrl(std::string_view url, std::string &problem) {
    BrokerAddress address;
    if (url.starts_with("mqtt://")) {
        url.remove_prefix(7);
    } else if (url.starts_with("mqtts://")) {
        url.remove_prefix(8);
        address.tls = true;
        address.port = kMqttsPort;
    } else {
        problem = "the broker's URL must start with mqtt:// or mqtts://";
        return std::nullopt;
    }
    if (url.ends_with('/')) url.remove_suffix(1);
    // '@' is refused so that a user name and password never ride in the URL.
    if (url.find_first_of("/?#@") != std::string_view::npos) {
        problem = "the broker's URL takes a host and a port only (user and password go in their own options)";
        return std::nullopt;
    }
    std::string_view portText;
    bool hasPort = false;
    // Example "[::1]:8883": close is 4, rest is ":8883", host becomes "::1" and portText "8883";
    // "[::1]x" is refused, and "[]" leaves an empty host for the check below.
    if (url.starts_with('[')) {
        const std::size_t close = url.find(']');
        const std::string_view rest = close == std::string_view::npos ? "" : url.substr(close + 1);
        if (close == std::string_view::npos || (!rest.empty() && !rest.starts_with(':'))) {
            problem = "an IPv6 host goes in brackets, followed by nothing or ':' and the port";
            return std::nullopt;
        }
        address.host = std::string(url.substr(1, close - 1));
        hasPort = !rest.empty();
        if (hasPort) portText = rest.substr(1);
    } else {
        // Without brackets the first colon splits the text, so "h:1:2" leaves portText "1:2",
        // which the number check rejects.
        const std::size_t colon = url.find(':');
        address.host = std::string(url.substr(0, colon));
        hasPort = colon != std::string_view::npos;
        if (hasPort) portText = url.substr(colon + 1);
    }
    if (address.host.empty()) {
        problem = "the broker's URL names no host";
        return std::nullopt;
    }
    if (hasPort) {
        int port = 0;
        // from_chars stops at the first non-digit, so requiring end to reach the end of the text
        // rejects "", "80a" and "+80".
        const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (error != std::errc{} || end != portText.data() + portText.size() || port < 1 || port > 65535) {
            problem = "the broker's port must be a number 1..65535";
            return std::nullopt;
        }
        address.port = port;
    }
    return address;
}

std::optional<Credentials> ReadCredentialsFile(const std::string &path, std::string &problem) {
    struct stat info{};
    // stat follows symbolic links, so the mode and owner checked are those of the file the path
    // finally leads to.
    if (::stat(path.c_str(), &info) != 0) {
        problem = "cannot read the credentials file " + path;
        return std::nullopt;
    }
    // Any group or other bit counts, including execute: 0600 and 0400 pass, 0640 is refused.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        problem = "the credentials file " + path +
                  " may be read or changed by other users; make it readable by you only (chmod 600 " + path + ")";
        return std::nullopt;
    }
    if (info.st_uid != ::geteuid()) {
        problem = "the credentials file " + path + " belongs to another user";
        return std::nullopt;
    }
    std::ifstream file(path);
    Credentials credentials;
    // An empty first line still reads successfully; it is refused further down.
    if (!file || !std::getline(file, credentials.user)) {
        problem = "cannot read the credentials file " + path;
        return std::nullopt;
    }
    // A missing second line leaves the password empty, which is accepted.
    std::getline(file, credentials.password);
    // One trailing carriage return is removed, so a file saved with Windows line endings yields
    // the same user and password.
    for (std::string *text : {&credentials.user, &credentials.password})
        if (!text->empty() && text->back() == '\r') text->pop_back();
    if (credentials.user.empty()) {
        problem = "the credentials file " + path + " has no user name on its first line";
        return std::nullopt;
    }
    return credentials;
}

}  // namespace vilo
