// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/devlink_layer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <thread>

#include "project/NumberText.h"

namespace vilo {

// This is the bus address WriteFourBytes sends to, set and read under TargetAddress's mutex.
// constinit makes it ready before any dynamic initialisation runs.
constinit TargetAddress WriteTargetAddress;

namespace {

// The value a hex digit adds to its byte; other characters add nothing.
std::uint8_t DigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return 0;
}

// Walks the first 2 * N characters pair by pair into N bytes, byte 0 first. Characters past
// the end of the text count as "0".
template <std::size_t N>
std::array<std::uint8_t, N> HexBytes(std::string_view text) {
    std::array<std::uint8_t, N> bytes{};
    std::uint8_t accumulator = 0;
    // Each even position's digit is shifted up a nibble and the odd one is added. Example: "A1"
    // gives 10, then 160, then 161, so byte 0 is 0xA1.
    for (std::size_t i = 0; i < 2 * N; ++i) {
        const char c = i < text.size() ? text[i] : '0';
        accumulator = static_cast<std::uint8_t>(accumulator + DigitValue(c));
        if (i % 2 == 0) {
            accumulator = static_cast<std::uint8_t>(accumulator * 16);
        } else {
            bytes[i / 2] = accumulator;
            accumulator = 0;
        }
    }
    return bytes;
}

std::string DecimalText(int value) {
    std::array<char, 16> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return std::string(digits.data(), result.ptr);
}

// A text-out buffer for the library.
struct OutBuffer {
    std::array<char, kPayloadSize> storage{};
    char *pointer = storage.data();

    explicit OutBuffer(std::string_view initial = {}) {
        // The initial text is copied, stopping one byte short of the end, so a call that writes
        // nothing leaves the caller's text to be read back.
        const std::size_t n = std::min(initial.size(), storage.size() - 1);
        std::copy_n(initial.data(), n, storage.begin());
    }
    char **out() {
        // The pointer is reset to the storage start each time, so every library call writes from
        // the buffer's beginning.
        pointer = storage.data();
        return &pointer;
    }
    std::string text() {
        // Zeroing the last byte bounds the string within storage.
        storage.back() = '\0';
        return std::string(storage.data());
    }
};

}  // namespace

std::uint16_t HexToWord(std::string_view text) {
    const auto bytes = HexBytes<2>(text);
    // The word is little-endian: "3412" gives bytes 0x34 and 0x12, and so the word 0x1234.
    return static_cast<std::uint16_t>(bytes[0] + 256 * bytes[1]);
}

float HexToSingle(std::string_view text) {
    const auto bytes = HexBytes<4>(text);
    // Byte 0 is the lowest, so "0000803F" gives the bits 0x3F800000, which std::bit_cast reads as
    // 1.0f.
    const std::uint32_t bits = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                               std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    return std::bit_cast<float>(bits);
}

std::uint16_t HexToByteField(std::string_view payload) {
    std::string field(payload);
    // Appending "00" turns a one-byte field into a word with a zero high byte, so "7F" gives 127.
    field += "00";
    return HexToWord(field);
}

// The transmitter's own error texts: those of its device type in the library's table (the
// type the identification goes to). The program binds no call that would give them.
std::string DeviceErrorText(int number) {
    switch (number) {
    // Reports 0 and 1 share one text.
    case 0:
    case 1: return "Прибор неисправен и требует ремонта";
    case 2: return "Входной сигнал превышает максимально допустимый уровень";
    case 3: return "Не существующий номер канала";
    default: return "Поступила неизвестная ошибка от прибора";
    }
}

CodeMessage ResultCodeText(std::int32_t code, std::string_view port) {
    const std::string p(port);
    auto message = [](std::string text) { return CodeMessage{true, std::move(text)}; };
    switch (code) {
    case EX_OK: return {};
    case EX_ERR_GENERAL: return message("Error (не описанная или неизвестная)");
    case EX_ERR_BAD_ARGUMENT: return message("Ошибка в параметрах вызываемой функции");
    case EX_ERR_ALREADY_OPEN: return message("Порт " + p + " уже открыт");
    case EX_ERR_PORT_MISSING: return message("Порт " + p + " отсутствует");
    case EX_ERR_PORT_BUSY: return message("Порт " + p + " занят другой программой. Выберите другой интерфейс.");
    case EX_ERR_PORT_UNAVAILABLE: return message("Порт " + p + " недоступен");
    case EX_ERR_GET_SETTINGS: return message("Невозможно определить настройки порта " + p);
    case EX_ERR_SET_SETTINGS: return message("Невозможно установить настройки порта " + p);
    case EX_ERR_NOT_OPEN: return message("Порт " + p + " не был открыт");
    case EX_ERR_CLOSE: return message("Невозможно закрыть порт " + p);
    case EX_ERR_WRITE: return message("Невозможно передать данные в порт " + p);
    case EX_ERR_WRITE_INCOMPLETE: return message("Ошибка при передаче данных в порт " + p);
    case EX_ERR_READ: return message("Невозможно принять данные из порта " + p);
    case EX_ERR_READ_TIMEOUT: return message("Прибор не подключён к порту (ошибка приёма данных из порта) " + p);
    case EX_ERR_LENGTH: return message("Неверная длина посылки");
    case EX_ERR_STRUCTURE: return message("Неверная структура посылки");
    case EX_ERR_UNKNOWN_TYPE: return message("Неизвестный тип прибора");
    case EX_ERR_BAD_COMMAND: return message("Неверная команда (прибор ее не воспринимает)");
    case EX_ERR_CHECKSUM: return message("Ошибка контрольной суммы прибора");
    case EX_ERR_ADDRESS: return message("Неверный адрес прибора в ответе");
    case EX_ERR_PAYLOAD: return message("Ошибочные полезные данные от прибора");
    case EX_ERR_DEVICE: return message("Прибор сообщает об ошибке");
    case EX_ERR_NULL_HANDLE: return message("Ошибка DLL - Указатель неопределен");
    default: break;
    }
    // Codes outside the named ones are checked against two ranges, internal first and then the
    // transmitter's reports. Any other code gets a bare "Ошибка".
    if (code >= kInternalErrorLowest && code <= kInternalErrorHighest) return message("Внутренняя ошибка прибора");
    if (code >= kDeviceErrorLowest && code <= kDeviceErrorBase) {
        // This is the report number. A code two below kDeviceErrorBase gives number 2 and its
        // text, and kDeviceErrorBase itself gives 0.
        const int number = kDeviceErrorBase - code;
        return message("Прибор сообщает об ошибке " + DecimalText(number) + ": " + DeviceErrorText(number));
    }
    return message("Ошибка");
}

std::string ErrorLogLine(std::int32_t code, std::string_view port, LineForm form) {
    std::string line = "Ошибка!(" + DecimalText(code) + ") ";
    // The forms differ only in what stands between the code and the text: "Порт COM1 ", "COM1 " or
    // a single space.
    switch (form) {
    case LineForm::PortWord: line += "Порт " + std::string(port) + " "; break;
    case LineForm::Port: line += std::string(port) + " "; break;
    case LineForm::NoPort: line += " "; break;
    }
    return line + ResultCodeText(code, port).Text;
}

std::string RequestBody(std::string_view address, int command) {
    // Example: address "3" and command 0 give ":3;0;", and an argument of 50 extends it to
    // ":3;0;50;".
    std::string body = ":";
    body += address;
    body += ';';
    body += DecimalText(command);
    body += ';';
    return body;
}

std::string RequestBody(std::string_view address, int command, std::string_view argument) {
    std::string body = RequestBody(address, command);
    body += argument;
    body += ';';
    return body;
}

std::string RequestBody(std::string_view address, int command, int argument) {
    return RequestBody(address, command, DecimalText(argument));
}

std::string RequestParcel(std::string_view body) {
    const std::string text(body);
    OutBuffer crc;
    EX_ASCIICRCWord(text.c_str(), crc.out());  // on failure the checksum text is empty
    // The parcel is the body, then its checksum text, then a CR, the shape SplitChecksum takes
    // apart.
    return text + crc.text() + '\r';
}

bool IsByteNumber(std::string_view text) {
    if (text.empty()) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        // Clamping at 256 keeps long digit strings from overflowing while still failing the final
        // test. So "999999999999" is refused and "007" passes as 7.
        value = std::min(value * 10 + (c - '0'), 256);
    }
    return value <= 255;
}

std::string AddressRefusedLine(std::string_view address) {
    return "Ошибка! Адрес прибора " + QuotedValue(address) + " не номер от 0 до 255: обмен с прибором невозможен.";
}

std::string RateRefusedLine(std::int32_t baudRate) {
    return "Ошибка! Скорость " + DecimalText(baudRate) + " бод не поддерживается: обмен с прибором невозможен.";
}

std::int32_t JudgeAnswer(std::string_view requestBody, std::uint8_t answerAddress, std::string_view payload) {
    // The requested address is the text between the request's ":" and the next ";". An empty or
    // unparsable body skips the comparison, which TrafficCode relies on.
    const std::size_t start = requestBody.find(':');
    const std::size_t end = requestBody.find(';', start);
    std::int32_t requested = 0;
    if (start != std::string_view::npos && end != std::string_view::npos &&
        ParseInt(requestBody.substr(start + 1, end - start - 1), requested) && requested != answerAddress)
        return EX_ERR_ADDRESS;
    // A payload without a leading "$" is data, not a report.
    if (!payload.starts_with('$')) return EX_OK;
    const std::string_view number = payload.substr(1);
    // Example: "$" and "$1x" are malformed reports.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return EX_ERR_PAYLOAD;
    const std::size_t significant = number.find_first_not_of('0');
    // Any run of zeros after "$" is the transmitter's success report.
    if (significant == std::string_view::npos) return EX_OK;  // "$0": carried out
    std::int32_t value = 0;
    // More than three significant digits, or a number above the span from kDeviceErrorLowest to
    // kDeviceErrorBase, cannot be mapped and becomes a generic device error. For example, "$0012"
    // counts two significant digits.
    if (number.size() - significant > 3 || !ParseInt(number, value) || value > kDeviceErrorBase - kDeviceErrorLowest)
        return EX_ERR_DEVICE;
    // Example: "$2" gives kDeviceErrorBase - 2, which ResultCodeText turns back into report 2.
    return kDeviceErrorBase - value;
}

namespace {

// One request and its answer, analysed and judged. Address and payload keep what the caller
// gave when no answer was analysed.
std::int32_t Transaction(EX_HANDLE handle, std::string_view body, std::uint8_t &answerAddress, std::string &payload) {
    const std::string parcel = RequestParcel(body);
    // A failed send or receive returns its code and leaves answerAddress and payload as the caller
    // set them.
    if (const std::int32_t rc = EX_TransmitParcel(handle, parcel.c_str()); rc != EX_OK) return rc;
    OutBuffer received;
    if (const std::int32_t rc = EX_ReciveParcel(handle, received.out()); rc != EX_OK) return rc;
    const std::string answer = received.text();
    // The caller's payload seeds the buffer and stays there unless the analysis writes over it.
    OutBuffer delivered(payload);
    std::uint8_t address = answerAddress;
    const std::int32_t rc = EX_AnalysisAnswerParcel(answer.c_str(), &address, delivered.out());
    answerAddress = address;
    payload = delivered.text();
    // The library's own verdict comes first; only an answer it accepts is judged for its address
    // and "$N".
    return rc != EX_OK ? rc : JudgeAnswer(body, answerAddress, payload);
}

// Steps 1 to 5 of the transaction; the caller pauses afterwards on every path.
std::int32_t TwoStepSteps(EX_HANDLE handle, std::string_view bodyA, std::string_view bodyB,
                          std::uint8_t &answerAddress, std::string &payload) {
    std::uint8_t pointerAddress = 0;
    std::string pointerAnswer;
    // The first request's answer is only checked, and its address and payload are discarded. A
    // failure ends the exchange before the second request.
    if (const std::int32_t rc = Transaction(handle, bodyA, pointerAddress, pointerAnswer); rc != EX_OK) return rc;
    std::this_thread::sleep_for(kExchangePause);
    return Transaction(handle, bodyB, answerAddress, payload);
}

}  // namespace

std::int32_t TwoStepExchange(EX_HANDLE handle, std::string_view bodyA, std::string_view bodyB,
                             std::uint8_t &answerAddress, std::string &payload) {
    const std::int32_t rc = TwoStepSteps(handle, bodyA, bodyB, answerAddress, payload);
    // The trailing pause runs on success and failure alike, so the next exchange never follows too
    // closely.
    std::this_thread::sleep_for(kExchangePause);
    return rc;
}

void TargetAddress::Set(std::string_view address) {
    // Text longer than kTargetAddressWidth is cut to that width before the lock is taken.
    const std::string_view kept = address.substr(0, kTargetAddressWidth);
    std::lock_guard lock(mutex_);
    std::copy(kept.begin(), kept.end(), text_.begin());
    size_ = kept.size();
}

std::string TargetAddress::Get() const {
    std::lock_guard lock(mutex_);
    return std::string(text_.data(), size_);
}

std::int32_t WriteFourBytes(EX_HANDLE handle, std::uint8_t firstCell, std::uint32_t bits) {
    // The address is read once, so all four bytes go to the same address even if it is set
    // meanwhile.
    const std::string address = WriteTargetAddress.Get();
    for (int i = 0; i < 4; ++i) {
        // The cell wraps in 8 bits: a firstCell of 254 gives cells 254, 255, 0 and 1.
        const int cell = static_cast<std::uint8_t>(firstCell + i);
        // Bytes go lowest first, so 0x3F800000 writes 0x00, 0x00, 0x80 and then 0x3F.
        const int byte = static_cast<int>((bits >> (8 * i)) & 0xFFu);
        std::uint8_t answerAddress = 0;
        std::string payload = "0";
        // Each byte is a pointer set to its cell, followed by the byte's write.
        const std::int32_t rc = TwoStepExchange(handle, RequestBody(address, kCmdSetPointer, cell),
                                                RequestBody(address, kCmdWriteByte, byte), answerAddress, payload);
        // The first failure ends the write; bytes already written stay in the transmitter.
        if (rc != EX_OK) return rc;
    }
    return EX_OK;
}

PortCycle::PortCycle(std::int32_t baudRate, int timeoutMs) : handle_(EX_CreateCOM()) {
    // Rates at or below 0, or above kHighestRate, are refused as EX_ERR_BAD_ARGUMENT before the
    // library sees them.
    const bool inRange = baudRate > 0 && baudRate <= kHighestRate;
    if (const std::int32_t rc = inRange ? EX_SetBaudRate(handle_, static_cast<std::uint32_t>(baudRate))
                                        : EX_ERR_BAD_ARGUMENT;
        rc != EX_OK) {
        setupCode_ = failedCode_ = rc;
        failedStep_ = PortStep::BaudRate;
    } else if (const std::int32_t rc2 = EX_SetTimeout(handle_, static_cast<std::uint32_t>(timeoutMs)); rc2 != EX_OK) {
        setupCode_ = failedCode_ = rc2;
        failedStep_ = PortStep::Timeout;
    }
}

PortCycle::~PortCycle() {
    // The handle is freed on every path, and closed first only when an Open succeeded with no
    // Close after it.
    if (open_) EX_CloseCOM(handle_);
    EX_FreeCOM(&handle_);
}

std::int32_t PortCycle::Open(const std::string &port) {
    // A cycle whose setup failed never opens a port and keeps returning its setup code.
    if (!Ready()) return setupCode_;
    if (open_) Close();
    const std::int32_t rc = EX_OpenCOM(handle_, port.c_str());
    if (rc == EX_OK) {
        open_ = true;
        // A successful open clears the failure of an earlier attempt.
        failedStep_ = PortStep::None;
        failedCode_ = EX_OK;
    } else {
        failedStep_ = PortStep::Open;
        failedCode_ = rc;
    }
    return rc;
}

void PortCycle::Close() {
    EX_CloseCOM(handle_);
    open_ = false;
}

bool LinkBaudAccepted(int baudRate) {
    // This is a throwaway cycle that sets the rate and timeout but opens no port; its destructor
    // frees the handle.
    const PortCycle probe(baudRate, kWriteAddressTimeout);
    return probe.Ready();
}

Outcome SetupRefused(Screen &screen, const PortCycle &port, std::int32_t baudRate) {
    // Only a refused rate gets its log line; a refused timeout returns its code alone.
    if (port.FailedStep() == PortStep::BaudRate) screen.AddErrorLine(RateRefusedLine(baudRate));
    return Outcome::Failure(port.SetupCode());
}

}  // namespace vilo
