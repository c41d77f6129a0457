// SPDX-License-Identifier: LGPL-2.1-or-later
#include "parcel.h"

#include <charconv>
#include <limits>
#include <vector>

#include "checksum.h"
#include "device_table.h"
#include "devlink.h"

namespace devlink {

// Accepts an optional leading "+", which from_chars rejects on its own, but rejects "+-". Empty
// text, spaces, trailing characters and int32 overflow all fail and leave value unchanged. For
// example "+12" gives 12, while "12a" gives false.
bool ParseDecimalInt(std::string_view text, std::int32_t &value) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return false;
    }
    if (text.empty()) return false;
    std::int32_t parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc{} || end != text.data() + text.size()) return false;
    value = parsed;
    return true;
}

// The parcel is the lead byte, ":ADDRESS;COMMAND;", then the data followed by ";" when the command
// sends data, then the checksum digits and CR. The checksum starts after ":", so the lead byte is
// not included in it. For a NoData command any data passed in is ignored.
int BuildRequest(std::uint16_t type, std::uint8_t address, std::uint8_t command, std::string_view data,
                 std::string &parcel) {
    parcel.clear();
    TCommandKind kind;
    if (int rc = LookupCommand(type, command, kind); rc != EX_OK) return rc;
    if (kind.RequestKind > DataAlways) return EX_ERR_BAD_ARGUMENT;
    if (kind.RequestKind == DataRequired && data.empty()) return EX_ERR_BAD_ARGUMENT;

    std::string text;
    text += kLeadByte;
    text += ':' + std::to_string(address) + ';' + std::to_string(command) + ';';
    if (kind.RequestKind != NoData) {
        // The extra 1 counts the ";" written after the data, so the checked text never exceeds
        // kChecksumTextMax.
        if (text.size() + data.size() + 1 > kChecksumTextMax) return EX_ERR_LENGTH;
        text.append(data);
        text += ';';
    }
    std::string checksum;
    // The text always contains ":" with characters after it, so only its length can make this
    // fail.
    if (int rc = TextChecksum(text, checksum); rc != EX_OK) return rc;
    parcel = text + checksum + kCR;
    return EX_OK;
}

namespace {

// Splits on every ";": "5;12;345" gives "5", "12", "345". A trailing ";" adds an empty last field,
// and text without ";" gives one field.
std::vector<std::string_view> SplitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        auto semicolon = text.find(';', start);
        fields.push_back(text.substr(start, semicolon - start));
        if (semicolon == std::string_view::npos) return fields;
        start = semicolon + 1;
    }
}

// The checksum is recomputed over the start character and every field except the last, each
// followed by ";", and compared with the number in the last field. For example, ":5;1.25;C" checks
// ":5;1.25;" against C.
int AnalyseFields(std::string_view answer, std::uint8_t &address, std::string &payload) {
    auto start = answer.find(':');
    if (start == std::string_view::npos) start = answer.find('!');
    // A CR must be present somewhere, and everything from the first CR on is ignored.
    if (start == std::string_view::npos || answer.find(kCR) == std::string_view::npos) return EX_ERR_STRUCTURE;

    std::string_view rest = answer.substr(start + 1);
    rest = rest.substr(0, rest.find(kCR));
    if (rest.size() < 2) return EX_ERR_LENGTH;

    const auto fields = SplitFields(rest);
    std::string checked(1, answer[start]);
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) (checked += fields[i]) += ';';
    std::string checksum;
    if (int rc = TextChecksum(checked, checksum); rc != EX_OK) return rc;

    // A checksum field that is no number cannot match the computed one.
    std::int32_t expected = 0, received = 0;
    // The computed checksum is always plain digits, so this parse cannot fail.
    ParseDecimalInt(checksum, expected);
    if (!ParseDecimalInt(fields.back(), received) || received != expected) return EX_ERR_CHECKSUM;

    std::int32_t addressField = 0;
    if (!ParseDecimalInt(fields.front(), addressField)) return EX_ERR_STRUCTURE;
    // Only the low 8 bits are kept, so "261" gives address 5.
    address = static_cast<std::uint8_t>(addressField & 0xFF);

    // With exactly one data field the payload is that field without ";". With more data fields
    // each is followed by ";", for example "5;1;2;C" gives "1;2;". With no data fields the payload
    // is empty.
    if (fields.size() == 3) {
        payload.assign(fields[1]);
    } else {
        for (std::size_t i = 1; i + 1 < fields.size(); ++i) (payload += fields[i]) += ';';
    }
    return EX_OK;
}

}  // namespace

// Both outputs are cleared on any failure, so a caller never sees a partly parsed address or
// payload.
int AnalyseAnswer(std::string_view answer, std::uint8_t &address, std::string &payload) {
    address = 0;
    payload.clear();
    int rc = AnalyseFields(answer, address, payload);
    if (rc != EX_OK) {
        address = 0;
        payload.clear();
    }
    return rc;
}

int AcceptPayload(std::uint16_t type, std::uint8_t command, std::uint8_t sentAddress, std::uint8_t foundAddress,
                  std::string_view payload) {
    TCommandKind kind;
    if (int rc = LookupCommand(type, command, kind); rc != EX_OK) return rc;
    // A "$" anywhere in the payload marks a device error report.
    const bool deviceReport = payload.find('$') != std::string_view::npos;
    switch (kind.AnswerKind) {
    case Acknowledge:
        if (foundAddress != sentAddress) return EX_ERR_ADDRESS;
        if (payload.empty()) return EX_ERR_PAYLOAD;
        // For acknowledgements, "$0" anywhere in the payload means success.
        if (payload.find("$0") != std::string_view::npos) return EX_OK;
        return ConvertDeviceError(payload);
    case DataChecked:
        if (foundAddress != sentAddress) return EX_ERR_ADDRESS;
        [[fallthrough]];
    case DataUnchecked:
        if (payload.empty()) return EX_ERR_PAYLOAD;
        // For data answers, a payload with "$" is turned into a device error code, and any other
        // non-empty payload is accepted.
        return deviceReport ? ConvertDeviceError(payload) : EX_OK;
    default:
        return EX_ERR_BAD_ARGUMENT;
    }
}

// Everything after the first "$" must be one decimal number. For example "$3" gives
// EX_DEVICE_ERROR_BASE - 3, while "$", "$x" or "$3;" give EX_ERR_PAYLOAD.
int ConvertDeviceError(std::string_view payload) {
    const auto dollar = payload.find('$');
    if (dollar == std::string_view::npos) return EX_ERR_PAYLOAD;
    std::int32_t number = 0;
    if (!ParseDecimalInt(payload.substr(dollar + 1), number)) return EX_ERR_PAYLOAD;
    // The subtraction is done in 64 bits so that a number near the int32 limits cannot overflow. A
    // negative number gives a code above the base.
    const std::int64_t code = std::int64_t{EX_DEVICE_ERROR_BASE} - number;
    if (code < std::numeric_limits<std::int32_t>::min() || code > std::numeric_limits<std::int32_t>::max())
        return EX_ERR_PAYLOAD;
    return static_cast<int>(code);
}

}  // namespace devlink
