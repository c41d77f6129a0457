// SPDX-License-Identifier: LGPL-2.1-or-later
#include "checksum.h"

#include <charconv>

#include "devlink.h"

namespace devlink {

// Bitwise CRC, least significant bit first: each byte is xored into the low byte, then eight right
// shifts follow, with 0xA001 xored in whenever the bit shifted out was 1. A size of 0 returns
// 0xFFFF unchanged.
std::uint16_t Crc16Modbus(const std::uint8_t *data, std::size_t size) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// The characters are read as unsigned bytes, so Windows-1251 letters count as 0xC0 .. 0xFF and are
// never sign-extended into the CRC.
std::uint16_t Crc16Modbus(std::string_view text) {
    return Crc16Modbus(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}

int TextChecksum(std::string_view text, std::string &digits) {
    digits.clear();
    // The length limits apply to the whole text, including any lead byte and the start character
    // itself.
    if (text.size() < kChecksumTextMin || text.size() > kChecksumTextMax) return EX_ERR_LENGTH;
    auto start = text.find(':');
    // A "!" is used only when the text has no ":" at all, so a ":" anywhere wins over an earlier
    // "!".
    if (start == std::string_view::npos) start = text.find('!');
    if (start == std::string_view::npos || start + 1 == text.size()) return EX_ERR_STRUCTURE;
    // A uint16_t needs at most 5 decimal digits (65535), so 8 bytes always hold the result of
    // to_chars.
    char buffer[8];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, Crc16Modbus(text.substr(start + 1))).ptr;
    digits.assign(buffer, end);
    return EX_OK;
}

// The buffer must have room for count + 2 bytes. For example, count 10 puts the low byte at [10]
// and the high byte at [11] and leaves count at 12. The largest count, 4093, becomes 4095, which
// still fits the uint16_t. On failure crc is 0 and count is unchanged.
int AppendBufferCrc(std::uint8_t *buffer, std::uint16_t &count, std::uint16_t &crc) {
    crc = 0;
    if (buffer == nullptr || count < 1 || count > kBufferCountMax) return EX_ERR_LENGTH;
    crc = Crc16Modbus(buffer, count);
    buffer[count] = static_cast<std::uint8_t>(crc & 0xFF);
    buffer[count + 1] = static_cast<std::uint8_t>(crc >> 8);
    count = static_cast<std::uint16_t>(count + 2);
    return EX_OK;
}

int BufferByteSum(const std::uint8_t *buffer, std::uint16_t count, std::uint8_t &sum) {
    sum = 0;
    if (buffer == nullptr || count < 1 || count > kBufferCountMax) return EX_ERR_LENGTH;
    unsigned total = 0;
    for (std::uint16_t i = 0; i < count; ++i) total += buffer[i];
    // For example, the bytes 1, 2, 3 total 6, and 255 - 6 gives 249. Only the low 8 bits of the
    // total count.
    sum = static_cast<std::uint8_t>(255 - (total & 0xFF));
    return EX_OK;
}

}  // namespace devlink
