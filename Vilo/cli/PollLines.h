// SPDX-License-Identifier: GPL-3.0-or-later
// vilo-cli poll over several transmitters at once, and publishing on an MQTT broker: one
// measurement job per port, the transmitters of one line measured in turn, each cycle
// printed and (with --mqtt) published as the transmitter's JSON message.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "comm/MemoryMap.h"
#include "project/Places.h"

namespace vilo::cli {

// One transmitter: from a project, from --port and --address, or from a line of a device list.
struct PollTarget {
    std::optional<std::string> project;
    std::optional<std::string> port;
    std::optional<int> address;
    std::optional<int> baud;
    std::string origin;  // where it was named, for messages
};

struct MqttOptions {
    std::string url;
    std::optional<std::string> user, password, credentialsFile, caFile;
    std::optional<std::size_t> queueLimit;
    std::optional<double> drainSeconds;
};

struct PollLinesOptions {
    std::vector<PollTarget> targets;
    std::optional<int> cycles;  // per transmitter
    std::optional<MqttOptions> mqtt;
};

// A device list: one transmitter a line, "PORT ADDRESS [RATE]" separated by blanks or commas;
// empty lines and lines starting with '#' are skipped. Throws UsageError naming the line.
std::vector<PollTarget> ReadDeviceList(const std::string &path);

// Runs until every transmitter has shown --cycles complete cycles, or until SIGINT or
// SIGTERM, then ends every job in order and lets the queued messages go out (bounded).
// Standard output: one line per complete cycle, the transmitter first. Exit status 0 when
// it ended so and every message reached the broker; 1 when a port failed, a transmitter
// stopped on errors, the broker refused the credentials, or messages were not delivered.
int PollLines(const MemoryMap &map, const Places &places, const PollLinesOptions &options);

}  // namespace vilo::cli
