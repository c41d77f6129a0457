// SPDX-License-Identifier: GPL-3.0-or-later
#include "publish/ReadingMessage.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace vilo {
namespace {

// The message's names of the job's cells, in the cells' order, and which are raw codes.
constexpr std::array<const char *, kJobCells> kFieldNames = {"W", "U", "T", "Rh", "Td", "a", "d", "adc", "P"};
// Only W, U and adc are flagged as codes, so only those can come out as JSON integers, while every
// other cell stays a floating-point number even when whole.
constexpr std::array<bool, kJobCells> kCode = {true, true, false, false, false, false, false, true, false};

// Replaces the topic separator and both wildcards so that each part stays a single topic level,
// e.g. "COM/1" becomes "COM_1"; an empty part becomes "_".
std::string TopicLevel(std::string_view text) {
    std::string level(text);
    for (char &c : level)
        if (c == '/' || c == '+' || c == '#') c = '_';
    return level.empty() ? "_" : level;
}

nlohmann::ordered_json NumberOrNull(double value, bool code) {
    // JSON has no NaN or infinity, and NaN is how RecordOf marks a cell without a value, so these
    // become null.
    if (!std::isfinite(value)) return nullptr;
    // The bound keeps the value below 2^53, where whole doubles are exact and the cast is defined,
    // e.g. a code of 42.0 becomes 42 and 42.5 stays 42.5.
    if (code && value == std::trunc(value) && std::abs(value) < 9.0e15) return static_cast<std::int64_t>(value);
    return value;
}

nlohmann::ordered_json SerialOf(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Only surrounding spaces are trimmed, so " 1234 " gives 1234, while "12a", "", "+5" or a
    // number beyond the int64 range gives null.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return nullptr;
    return number;
}

}  // namespace

std::string TopicPrefix(std::string_view host, std::string_view port, std::string_view address) {
    return "vilo/" + TopicLevel(host) + "/" + TopicLevel(port) + "/" + TopicLevel(address);
}

ReadingRecord RecordOf(const PassReport &pass, std::uint64_t seq) {
    ReadingRecord record{.end = pass.end, .seq = seq};
    for (std::size_t i = 0; i < kJobCells; ++i)
        record.values[i] = pass.values[i].value_or(std::numeric_limits<double>::quiet_NaN());
    return record;
}

std::string ReadingJson(const ReadingRecord &record, std::string_view serial) {
    // ordered_json keeps the insertion order, so the keys come out as time, seq, serial, then the
    // cells in kFieldNames order.
    nlohmann::ordered_json message;
    message["time"] = IsoTimeText(record.end);
    message["seq"] = record.seq;
    message["serial"] = SerialOf(serial);
    for (std::size_t i = 0; i < kJobCells; ++i) message[kFieldNames[i]] = NumberOrNull(record.values[i], kCode[i]);
    return message.dump();
}

}  // namespace vilo
