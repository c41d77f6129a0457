// SPDX-License-Identifier: GPL-3.0-or-later
// The program's exchange layer over the devlink library: request texts, the two-step memory
// transaction, the four-byte write, the decoders of hexadecimal answer fields, the texts of
// result codes and the port cycle that every device operation runs.
//
// Everything here runs on whatever thread calls it; a port handle belongs to one operation
// and one thread. The only shared state is WriteTargetAddress, which is safe to use from any
// thread.
#pragma once

#include <array>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "comm/Outcome.h"
#include "devlink.h"
#include "view/Screen.h"

namespace vilo {

// Text buffers handed to the library: 255 characters and the terminator.
inline constexpr std::size_t kPayloadSize = 256;
// The line stays quiet this long after answer A and before a two-step transaction returns.
inline constexpr std::chrono::milliseconds kExchangePause{50};
// WriteTargetAddress keeps at most this many characters.
inline constexpr std::size_t kTargetAddressWidth = 50;

// Read timeouts of the operations, in milliseconds.
inline constexpr int kSearchTimeout = 1000;
inline constexpr int kLinkCheckTimeout = 1000;
inline constexpr int kReadSettingsTimeout = 500;
inline constexpr int kWriteParametersTimeout = 800;
inline constexpr int kWriteAddressTimeout = 800;
inline constexpr int kMeasurementTimeout = 500;

// The commands the program sends.
inline constexpr int kCmdIdentify = 0;
inline constexpr int kCmdMeasure = 1;
inline constexpr int kCmdSetPointer = 2;
inline constexpr int kCmdReadDecimal = 3;
inline constexpr int kCmdWriteByte = 4;
inline constexpr int kCmdReadHex = 8;
inline constexpr int kCmdVersion = 254;

// ---- Hex fields: 2n digits carry n bytes, byte 0 first, high nibble first within a pair.
// Digits are "0" to "9" and "a" to "f"; "A" to "F" are taken as well. Any other character
// adds nothing to its byte. A text shorter than the field reads as if padded with "0"
// (so "ff" gives 255 as a word); nothing beyond the text is read.

// A 16-bit value from the first four characters: byte 0 + 256 * byte 1.
std::uint16_t HexToWord(std::string_view text);
// An IEEE-754 single from the first eight characters, byte 0 the least significant.
float HexToSingle(std::string_view text);
// A one-byte field (command 8 with 1): HexToWord of the payload with "00" appended.
std::uint16_t HexToByteField(std::string_view payload);

// ---- Texts of result codes: whether the error log gets a line, and the message (UTF-8).
struct CodeMessage {
    bool HasMessage = false;
    std::string Text;
    bool operator==(const CodeMessage &) const = default;
};
// No message for 0; every other code has one. Port names the port the code came from. A
// transmitter's own error N (code -1000 - N, N up to 225) is named with its number and the
// text the device table gives the transmitter's type: "Прибор сообщает об ошибке 3: Не
// существующий номер канала".
CodeMessage ResultCodeText(std::int32_t code, std::string_view port);
// The code of a transmitter's error report "$N".
inline constexpr std::int32_t kDeviceErrorBase = -1000;
inline constexpr std::int32_t kDeviceErrorLowest = -1225;
// Whether the code is a transmitter's refusal: its error report, or one the library names only
// as such (EX_ERR_DEVICE).
constexpr bool IsDeviceRefusal(std::int32_t code) {
    return code == EX_ERR_DEVICE || (code >= kDeviceErrorLowest && code <= kDeviceErrorBase);
}
// The codes -100 .. -355 are the transmitter's internal errors.
inline constexpr std::int32_t kInternalErrorHighest = -100;
inline constexpr std::int32_t kInternalErrorLowest = -355;

// The error log's line for a failed operation: "Ошибка!(" + code + ") ", the port in the
// operation's own form, and the message of ResultCodeText.
enum class LineForm {
    PortWord,  // "Порт " + port + " ": reading settings, the measurement job
    Port,      // port + " ": writing parameters
    NoPort,    // " ": writing address and speed
};
std::string ErrorLogLine(std::int32_t code, std::string_view port, LineForm form);

// ---- Request texts
// ":" + address + ";" + command + ";"
std::string RequestBody(std::string_view address, int command);
// ":" + address + ";" + command + ";" + argument + ";"
std::string RequestBody(std::string_view address, int command, std::string_view argument);
std::string RequestBody(std::string_view address, int command, int argument);
// Body + the checksum text the library gives for it + CR. No lead byte. A body the library
// cannot checksum (too short or long, no ":") gets no checksum digits.
std::string RequestParcel(std::string_view body);

// ---- What may go on the line
// A whole number 0..255 in decimal digits (leading zeros allowed): a bus address, a cell, a
// parameter number, a byte to write. Nothing else is ever put into a request.
bool IsByteNumber(std::string_view text);
// The error-log line of a device record whose bus address is no such number: nothing is sent.
std::string AddressRefusedLine(std::string_view address);
// The error-log line of a baud rate the library cannot run a port at: nothing is sent.
std::string RateRefusedLine(std::int32_t baudRate);

// The transmitter's word on a request, from an answer the library's analysis accepted: an
// answer from another address than the request's is EX_ERR_ADDRESS; a device report "$N" is
// the transmitter's error -1000 - N when N is not 0 ("$" without a number: EX_ERR_PAYLOAD);
// anything else, "$0" (carried out) included, is EX_OK.
std::int32_t JudgeAnswer(std::string_view requestBody, std::uint8_t answerAddress, std::string_view payload);

// ---- Exchanges
// Pointer and operation as one transaction: sends parcel A and takes its answer, pauses,
// sends parcel B, takes its answer and splits it into the answer's address and its payload,
// and pauses again before returning, on every path. Returns the first non-zero code, else 0:
// the library's codes, and JudgeAnswer's for each answer, so that a pointer or an operation
// the transmitter refused ("$N") or that another address answered is a failed transaction,
// never a payload. Operation B is not sent when answer A failed.
// The address and the payload are set by the answer analysis of B only; when the
// transaction fails before it, both keep what the caller put there (callers put "0" into the
// payload before each read); a judged failure of B still delivers them. The payload is the
// library's text as it came from the line (at most 255 characters).
std::int32_t TwoStepExchange(EX_HANDLE handle, std::string_view bodyA, std::string_view bodyB,
                             std::uint8_t &answerAddress, std::string &payload);

// The bus address the writes go to. The operations that open a port for writing set it from
// the device record right after the port opens.
class TargetAddress {
public:
    void Set(std::string_view address);  // keeps the first kTargetAddressWidth characters
    std::string Get() const;

private:
    mutable std::mutex mutex_;
    std::array<char, kTargetAddressWidth> text_{};
    std::size_t size_ = 0;
};
extern TargetAddress WriteTargetAddress;

// Writes a 32-bit value into four consecutive cells from firstCell (wrapping from 255 to 0),
// least significant byte first, each byte with its own pointer-and-write transaction to
// WriteTargetAddress. The first failure ends the write and is returned; the bytes after it
// are not sent.
std::int32_t WriteFourBytes(EX_HANDLE handle, std::uint8_t firstCell, std::uint32_t bits);

// The bits of a single as the transmitter stores it.
constexpr std::uint32_t SingleBits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Whether the library runs a port at this baud rate (asked on a handle of its own, with no
// port opened). The program never gives the transmitter a rate the library refuses: it could
// not reach the transmitter any more.
bool LinkBaudAccepted(int baudRate);
// The highest rate the library's 16-bit rate can hold: a larger one is refused before the
// library sees it, so that it never runs a port at what is left of it.
inline constexpr std::int32_t kHighestRate = 65535;

// ---- The port cycle of one operation
// Creates a handle and sets the baud rate and then the read timeout (the timeout is not set
// when the baud rate was refused; a rate outside 1 .. kHighestRate is refused with
// EX_ERR_BAD_ARGUMENT without asking the library). Open and Close may follow as often as the operation
// needs, one port at a time (the search tries several). The destructor closes a port still
// open and frees the handle. The results of closing are not looked at.
enum class PortStep { None, BaudRate, Timeout, Open };

class PortCycle {
public:
    PortCycle(std::int32_t baudRate, int timeoutMs);
    ~PortCycle();
    PortCycle(const PortCycle &) = delete;
    PortCycle &operator=(const PortCycle &) = delete;

    // Baud rate and timeout were accepted: the operation may open a port and exchange.
    bool Ready() const { return setupCode_ == EX_OK; }
    // The code of the refused setting, 0 when both were accepted.
    std::int32_t SetupCode() const { return setupCode_; }

    // Opens the port; returns the library's code. Without Ready it returns SetupCode and
    // does not try. A port still open is closed first.
    std::int32_t Open(const std::string &port);
    // Closes the port (also after a failed open, as the operations do); the result is not
    // looked at.
    void Close();
    bool IsOpen() const { return open_; }

    // The step that failed (baud rate, timeout, or the last open) and its code; None and 0
    // once a port has opened.
    PortStep FailedStep() const { return failedStep_; }
    std::int32_t FailedCode() const { return failedCode_; }

    EX_HANDLE Handle() const { return handle_; }

private:
    EX_HANDLE handle_ = nullptr;
    std::int32_t setupCode_ = EX_OK;
    PortStep failedStep_ = PortStep::None;
    std::int32_t failedCode_ = EX_OK;
    bool open_ = false;
};

// A port cycle whose baud rate or timeout was refused: the error-log line of a refused rate,
// and the operation's failure with the refused setting's code.
Outcome SetupRefused(Screen &screen, const PortCycle &port, std::int32_t baudRate);

}  // namespace vilo
