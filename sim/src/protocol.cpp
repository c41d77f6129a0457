// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol.h"

#include <charconv>
#include <system_error>

#include "vilosim.h"

namespace vilosim {

// CRC-16 with the reflected polynomial 0xA001, start value 0xFFFF and no final XOR (the Modbus
// CRC). Each byte is taken low bit first.
std::uint16_t crc16(std::string_view bytes) {
    std::uint16_t crc = 0xFFFF;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) {
            const bool out = crc & 1u;
            crc >>= 1;
            if (out) crc ^= 0xA001;
        }
    }
    return crc;
}

// Builds a request parcel for the host side. The checksum covers the body only, not the lead 0xFF
// byte or the colon, which is what parse_request checks.
std::string request(std::string_view body, bool lead) {
    std::string out;
    if (lead) out.push_back('\xFF');
    out.push_back(':');
    out.append(body);
    out += proto::decimal(crc16(body));
    out.push_back('\r');
    return out;
}

}  // namespace vilosim

namespace vilosim::proto {

std::optional<long long> parse_decimal(std::string_view field) {
    // Eighteen digits always fit in a long long, so from_chars cannot overflow here.
    if (field.empty() || field.size() > 18) return std::nullopt;
    long long v = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec != std::errc() || end != field.data() + field.size() || v < 0) return std::nullopt;
    // from_chars accepts a minus sign, and "-0" yields 0 without error, so the first character is
    // checked as well.
    if (field.front() < '0' || field.front() > '9') return std::nullopt;  // no sign
    return v;
}

std::string decimal(long long value) {
    char buf[24];
    // 24 bytes hold the 20 characters of the longest long long, so to_chars has room for any
    // value.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string fixed(double value, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

// Writes two lowercase digits per byte, high nibble first: {0x1A, 0x05} gives "1a05".
std::string hex_lower(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

std::optional<Request> parse_request(std::string_view bytes) {
    const auto start = bytes.find(':');
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view text = bytes.substr(start + 1);
    // Anything after the first CR is ignored.
    if (const auto cr = text.find('\r'); cr != std::string_view::npos) text = text.substr(0, cr);
    const auto last = text.rfind(';');
    if (last == std::string_view::npos) return std::nullopt;
    // The checksum covers everything after the colon, up to and including the last semicolon.
    // Example: ":1;0;" plus a checksum gives the covered text "1;0;".
    const std::string_view covered = text.substr(0, last + 1);
    const auto sum = parse_decimal(text.substr(last + 1));
    if (!sum || *sum != crc16(covered)) return std::nullopt;

    std::vector<std::string> fields;
    // The final semicolon is dropped before splitting, so "1;1;2;" gives the fields 1, 1 and 2. An
    // empty field between two semicolons stays as an empty string.
    std::string_view rest = covered.substr(0, covered.size() - 1);
    for (;;) {
        const auto semi = rest.find(';');
        fields.emplace_back(rest.substr(0, semi));
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    const auto addr = parse_decimal(fields[0]);
    if (!addr || *addr > 255) return std::nullopt;

    Request r;
    r.address = static_cast<int>(*addr);
    // With only an address field, the command stays -1. A command field that is not a number up to
    // 255 also leaves -1, but its arguments are still kept.
    if (fields.size() > 1) {
        const auto cmd = parse_decimal(fields[1]);
        if (cmd && *cmd <= 255) r.command = static_cast<int>(*cmd);
        r.args.assign(fields.begin() + 2, fields.end());
    }
    return r;
}

std::string format_answer(int address, std::string_view payload, int crc_offset) {
    std::string covered = decimal(address);
    covered.push_back(';');
    covered.append(payload);
    covered.push_back(';');
    // The cast wraps the sum: 0xFFFF plus an offset of 1 becomes 0.
    const auto sum = static_cast<std::uint16_t>(crc16(covered) + crc_offset);
    std::string out = "!";
    out += covered;
    out += decimal(sum);
    out.push_back('\r');
    return out;
}

}  // namespace vilosim::proto
