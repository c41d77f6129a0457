// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/Identity.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "comm/Devices.h"
#include "comm/devlink_layer.h"
#include "project/Cp1251.h"
#include "project/NumberText.h"

namespace vilo {
namespace {

constexpr const char *kVersionFailed = "ошибка";

// Device types of the library's table: the identification goes to this family's type, the
// version request to the type that takes every command.
constexpr std::uint32_t kTransmitterType = 1;
constexpr std::uint32_t kAnyDeviceType = 0;

// The answers to the identification that mark a transmitter of this family.
constexpr std::array<std::string_view, 2> kFamilyAnswers = {"18", "34"};

std::string IntText(int value) { return FormatReal(value); }

// One request built by the library: its code and the payload it delivered. Data is the
// request's argument; empty for none.
struct LibraryAnswer {
    std::int32_t code;
    std::string payload;
};
LibraryAnswer LibraryExchange(EX_HANDLE handle, std::uint32_t type, int address, int command,
                              std::string_view data) {
    std::array<char, kPayloadSize> buffer{};
    std::copy_n(data.begin(), std::min(data.size(), buffer.size() - 1), buffer.begin());
    char *text = buffer.data();
    const std::int32_t rc =
        EX_Exchange(handle, type, static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(command), &text);
    buffer.back() = '\0';
    return {rc, std::string(buffer.data())};
}

// Reads a cell of the transmitter at the address with the pointer set first: a hex field of
// width bytes, or EX_ERR_PAYLOAD when the answer is none.
std::int32_t ReadCell(EX_HANDLE handle, const std::string &address, const std::string &cell, int width,
                      std::string &payload) {
    std::uint8_t answerAddress = 0;
    payload = "0";
    const std::int32_t rc = TwoStepExchange(handle, RequestBody(address, kCmdSetPointer, cell),
                                            RequestBody(address, kCmdReadHex, width), answerAddress, payload);
    if (rc != EX_OK) return rc;
    const bool hexField = payload.size() == 2 * static_cast<std::size_t>(width) &&
                          payload.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    return hexField ? EX_OK : EX_ERR_PAYLOAD;
}

bool IsFamilyAnswer(const LibraryAnswer &answer) {
    return answer.code == EX_OK &&
           std::find(kFamilyAnswers.begin(), kFamilyAnswers.end(), answer.payload) != kFamilyAnswers.end();
}

}  // namespace

bool IsTransmitter(EX_HANDLE handle, int address) {
    return IsFamilyAnswer(LibraryExchange(handle, kTransmitterType, address, kCmdIdentify, ""));
}

// The type that takes every command leaves the handle's timeout as it is; it checks the
// identification's answer (its address included) as this family's type does.
bool AnswersAsTransmitter(EX_HANDLE handle, int address) {
    return IsFamilyAnswer(LibraryExchange(handle, kAnyDeviceType, address, kCmdIdentify, ""));
}

std::int32_t ReadSerialCell(EX_HANDLE handle, const MemoryMap &map, const std::string &address, std::string &serial) {
    std::string payload;
    if (const std::int32_t rc = ReadCell(handle, address, map.Cell("ZNum"), 2, payload); rc != EX_OK) return rc;
    serial = IntText(HexToWord(payload));
    return EX_OK;
}

std::optional<std::string> ReadAveraging(EX_HANDLE handle, const MemoryMap &map, int address) {
    std::string payload;
    if (ReadCell(handle, IntText(address), map.Cell("NSum"), 1, payload) != EX_OK) return std::nullopt;
    return IntText(HexToByteField(payload));
}

TransmitterIdentity ReadIdentity(EX_HANDLE handle, const MemoryMap &map, int address) {
    const std::string addressText = IntText(address);
    TransmitterIdentity identity;
    std::string payload;
    if (ReadCell(handle, addressText, map.Cell("ZNum"), 2, payload) != EX_OK) return identity;
    identity.serial = IntText(HexToWord(payload));

    if (ReadCell(handle, addressText, map.Cell("NSensor"), 1, payload) != EX_OK) return identity;
    identity.sensor = HexToByteField(payload);

    const LibraryAnswer version = LibraryExchange(handle, kAnyDeviceType, address, kCmdVersion, "0");
    identity.version = version.code == EX_OK
                           ? Cp1251ToUtf8(std::string_view(version.payload).substr(0, kVersionWidth))
                           : kVersionFailed;

    identity.averaging = ReadAveraging(handle, map, address);
    return identity;
}

}  // namespace vilo
