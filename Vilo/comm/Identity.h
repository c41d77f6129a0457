// SPDX-License-Identifier: GPL-3.0-or-later
// Who answers at a bus address: the identification that marks a transmitter of this family,
// and the identity cells a found transmitter is known by (serial number, sensor number,
// version text, averaging count). Shared by the search for the first transmitter and the
// overview of every transmitter on a line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "comm/MemoryMap.h"
#include "devlink.h"

namespace vilo {

// The identification (command 0) at the address answered as a transmitter of this family.
// The library waits for the answer as long as its device table gives this family.
bool IsTransmitter(EX_HANDLE handle, int address);
// The same request, waiting only as long as the handle's own timeout: for a scan that asks
// many silent addresses.
bool AnswersAsTransmitter(EX_HANDLE handle, int address);

// What was read of a transmitter's identity, in the order it is read: serial number, sensor
// number, version, averaging count. The reading stops at the first cell that fails, so a
// field is set only when every field before it is. A transmitter that gives no version text
// gets "ошибка" and the reading goes on.
struct TransmitterIdentity {
    std::optional<std::string> serial;     // ZNum, decimal
    std::optional<std::uint16_t> sensor;   // NSensor
    std::optional<std::string> version;    // the first characters of the version text, UTF-8
    std::optional<std::string> averaging;  // NSum, decimal

    bool Complete() const { return averaging.has_value(); }
};

// Reads the identity cells of the transmitter at the address on the open port.
TransmitterIdentity ReadIdentity(EX_HANDLE handle, const MemoryMap &map, int address);

// Reads the serial number cell alone into serial (decimal); the library's code of the read.
std::int32_t ReadSerialCell(EX_HANDLE handle, const MemoryMap &map, const std::string &address, std::string &serial);

// Reads the averaging count cell alone; nothing when the read failed.
std::optional<std::string> ReadAveraging(EX_HANDLE handle, const MemoryMap &map, int address);

}  // namespace vilo
