// SPDX-License-Identifier: GPL-3.0-or-later
// What a subscriber receives for one transmitter: its topics under
// vilo/<host name>/<port>/<address>/ and one JSON message per measurement cycle.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "measure/Thread.h"
#include "project/NumberText.h"  // IsoTimeText, the time of a message

namespace vilo {

// "vilo/<host>/<port>/<address>"; a level that would break the topic ("/", "+", "#", or
// nothing at all) has those characters replaced by "_".
std::string TopicPrefix(std::string_view host, std::string_view port, std::string_view address);
// The topics under a prefix.
inline std::string ReadingTopic(const std::string &prefix) { return prefix + "/reading"; }
inline std::string ErrorTopic(const std::string &prefix) { return prefix + "/error"; }
inline std::string StatusTopic(const std::string &prefix) { return prefix + "/status"; }
inline constexpr std::string_view kOnline = "online";
inline constexpr std::string_view kOffline = "offline";

// One cycle as it waits to be sent: small, since a day of them may have to wait.
struct ReadingRecord {
    Clock::time_point end;            // when the cycle ended
    std::uint64_t seq = 0;            // 1, 2, ... per run and transmitter
    std::array<double, kJobCells> values{};  // NaN: not read or not computed in this cycle
};

ReadingRecord RecordOf(const PassReport &pass, std::uint64_t seq);

// {"time":..., "seq":..., "serial":..., "W":..., "U":..., "T":..., "Rh":..., "Td":..., "a":...,
//  "d":..., "adc":..., "P":...}: numbers as JSON numbers (the codes W, U and adc as integers
// when they are whole), null for what the cycle did not deliver; serial is the transmitter's
// factory number, null when it is not known.
std::string ReadingJson(const ReadingRecord &record, std::string_view serial);

}  // namespace vilo
