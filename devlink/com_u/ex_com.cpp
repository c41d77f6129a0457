// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ex_com.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "ascii_u/device_table.h"
#include "ascii_u/parcel.h"
#include "com_u/trace.h"
#include "devlink.h"
#include "platform/messages.h"

namespace devlink {
namespace {

// The longest answer ReceiveOne collects, its "!" and CR included; an answer that reaches this
// length without a CR is reported as a read timeout.
constexpr std::size_t kAnswerMax = 255;

// Judges the rate by its whole hundreds: 9600 gives 96 and is accepted, 14400 gives 144 and is
// refused.
bool IsAllowedRate(std::uint16_t rate) {
    switch (rate / 100) {
    case 3: case 6: case 12: case 24: case 48: case 96: case 192: return true;
    default: return false;
    }
}

// A floating-point number with "." and an optional exponent, the whole text.
bool ParseReal(std::string_view text, double &value) {
    // from_chars takes no leading "+", so it is dropped here. The first remaining character must
    // then be a digit, "-" or ".", which keeps out words such as "inf" or "nan"; "-inf" passes
    // this test but fails isfinite below.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '-' ||
                          text.front() == '.'))
        return false;
    // The whole text must be read and the value must be finite: "12.5" gives 12.5, "12.5V" is
    // refused, and "1e999" is out of range and refused.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && std::isfinite(value);
}

}  // namespace

// A length of 4 to 7 allows one to four digits after "COM", so the number cannot overflow. "COM07"
// gives 7, while "COM0" and "COM257" give 0.
unsigned ParsePortName(std::string_view name) {
    if (name.size() < 4 || name.size() > 7 || name.substr(0, 3) != "COM") return 0;
    unsigned number = 0;
    for (char c : name.substr(3)) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    return number >= 1 && number <= 256 ? number : 0;
}

TExCOM::TExCOM()
    : PortsSearchMessage_(platform::RegisterMessage("SX_SearchAvailableCOMPorts")),
      DevicesSearchMessage_(platform::RegisterMessage("SX_SearchAvailableDevices")) {}

// A port left open is released with its object, so that it is not held for the rest of the
// process.
TExCOM::~TExCOM() {
    if (PortHandle_) PortHandle_->Close();
}

// The rate is stored even when no port is open, and Open applies it later. A failed apply still
// leaves the new rate stored.
int TExCOM::SetBaudRate(std::uint16_t rate) {
    if (!IsAllowedRate(rate)) return EX_ERR_BAD_ARGUMENT;
    BaudRate_ = rate;
    return PortHandle_ ? ApplyBaudRate() : EX_OK;
}

int TExCOM::ApplyBaudRate() {
    if (!PortHandle_->ReadSettings()) return EX_ERR_GET_SETTINGS;
    if (!PortHandle_->WriteSettings(BaudRate_)) return EX_ERR_SET_SETTINGS;
    return EX_OK;
}

// Any value is stored, 0 included. It reaches the port at once only when one is open.
int TExCOM::SetTimeout(std::uint16_t milliseconds) {
    Timeout_ = milliseconds;
    return PortHandle_ ? ApplyTimeout() : EX_OK;
}

int TExCOM::ApplyTimeout() {
    if (!PortHandle_->ReadTimeouts()) return EX_ERR_GET_SETTINGS;
    if (!PortHandle_->WriteTimeouts(Timeout_)) return EX_ERR_SET_SETTINGS;
    return EX_OK;
}

// An unknown type fails the lookup and returns its code. Type 0 keeps the current timeout, and
// every other type takes its row's Timeout.
int TExCOM::AutoConfigTimeout(std::uint16_t deviceType) {
    TDeviceInfo row;
    if (int rc = LookupDeviceByType(deviceType, row); rc != EX_OK) return Record(rc);
    if (deviceType == 0) return Record(EX_OK);
    return Record(SetTimeout(row.Timeout));
}

// A second Open is refused so that the handle held is never replaced. The stored name is
// normalised, so "COM07" is kept as "COM7", and it is set even when the open then fails.
int TExCOM::Open(std::string_view name) {
    if (PortHandle_) return Record(EX_ERR_ALREADY_OPEN);
    const unsigned number = ParsePortName(name);
    if (number == 0) return Record(EX_ERR_BAD_ARGUMENT);
    PortName_ = "COM" + std::to_string(number);

    // Starts as Failed, so a failure that sets no status is reported as EX_ERR_PORT_UNAVAILABLE.
    platform::OpenStatus status = platform::OpenStatus::Failed;
    PortHandle_ = platform::SerialPort::Open(number, status);
    if (!PortHandle_ || status != platform::OpenStatus::Ok) {
        PortHandle_.reset();
        switch (status) {
        case platform::OpenStatus::NotFound: return Record(EX_ERR_PORT_MISSING);
        case platform::OpenStatus::AccessDenied: return Record(EX_ERR_PORT_BUSY);
        default: return Record(EX_ERR_PORT_UNAVAILABLE);
        }
    }
    // Each step runs only if the one before succeeded. Any failure closes and drops the handle, so
    // the object stays closed and Open may be tried again.
    int rc = ApplyBaudRate();
    if (rc == EX_OK) rc = ApplyTimeout();
    if (rc == EX_OK) rc = ClearPort();
    if (rc != EX_OK) {
        PortHandle_->Close();
        PortHandle_.reset();
    }
    return Record(rc);
}

// Buffered input and the answer pairing state are forgotten first. The && chain then stops at the
// first platform call that fails.
int TExCOM::ClearPort() {
    ForgetInput();
    const bool cleared = PortHandle_->ClearBreak() && PortHandle_->AbortTransfers() &&
                         PortHandle_->ClearTransmitBuffer() && PortHandle_->ClearReceiveBuffer();
    return cleared ? EX_OK : EX_ERR_SET_SETTINGS;
}

int TExCOM::Close() {
    // With no port, or when the platform close fails, the handle is kept and EX_ERR_CLOSE is
    // returned.
    if (!PortHandle_ || !PortHandle_->Close()) return EX_ERR_CLOSE;
    PortHandle_.reset();
    ForgetInput();
    return EX_OK;
}

// A parcel longer than a 16-bit count can give is refused whole rather than cut.
int TExCOM::TransmitParcel(std::string_view parcel) {
    if (parcel.size() > std::numeric_limits<std::uint16_t>::max()) return EX_ERR_WRITE_INCOMPLETE;
    return TransmitBlock(reinterpret_cast<const std::uint8_t *>(parcel.data()),
                         static_cast<std::uint16_t>(parcel.size()));
}

int TExCOM::TransmitBlock(const std::uint8_t *buffer, std::uint16_t count) {
    // An empty block is refused before the port is checked.
    if (count == 0) return EX_ERR_WRITE_INCOMPLETE;
    if (!PortHandle_) return EX_ERR_WRITE;
    DropStaleInput();
    const platform::WriteResult written = PortHandle_->Write(buffer, count);
    const int rc = !written.ok ? EX_ERR_WRITE : written.written != count ? EX_ERR_WRITE_INCOMPLETE : EX_OK;
    // The trace gets only the bytes actually written, and none when the write failed.
    Trace(DL_TRACE_SENT, buffer, written.ok ? written.written : 0, rc);
    // Only a complete write marks an answer as awaited, which lets ReceiveParcel count one that
    // never comes as owed.
    if (rc == EX_OK) answerAwaited_ = true;
    return rc;
}

// Nothing that arrived before a request can be its answer. A late answer dropped here is no
// longer owed.
void TExCOM::DropStaleInput() {
    bool inAnswer = false;
    // Each "!" … CR pair among the dropped bytes settles one owed answer. inAnswer carries across
    // chunks, so an answer split between the inbox and a later read counts once: with one answer
    // owed, dropping "!1;5;x\r" leaves none owed.
    auto countAnswers = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (inbox_[i] == '!') inAnswer = true;
            if (inbox_[i] == kCR && inAnswer && answersOwed_ > 0) {
                --answersOwed_;
                inAnswer = false;
            }
        }
    };
    countAnswers(inboxNext_, inboxEnd_);
    Trace(DL_TRACE_DROPPED, inbox_.data() + inboxNext_, inboxEnd_ - inboxNext_, EX_OK);
    std::size_t count = 0;
    // Takes whatever has already arrived, chunk by chunk, until the port reports something other
    // than Byte.
    while (PortHandle_->ReadArrived(inbox_.data(), inbox_.size(), count) == platform::ReadStatus::Byte) {
        countAnswers(0, count);
        Trace(DL_TRACE_DROPPED, inbox_.data(), count, EX_OK);
    }
    inboxNext_ = inboxEnd_ = 0;
}

void TExCOM::Trace(int direction, const std::uint8_t *bytes, std::size_t count, int result) const {
    // A drop with nothing in it is not reported.
    if (!trace::Active() || (direction == DL_TRACE_DROPPED && count == 0)) return;
    trace::Emit(PortName_, BaudRate_, static_cast<DL_TraceDirection>(direction), bytes, count, result);
}

void TExCOM::Trace(int direction, std::string_view bytes, int result) const {
    Trace(direction, reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(), result);
}

// Resets the pairing state too, so after Open, Close or ClearPort no earlier request is owed an
// answer.
void TExCOM::ForgetInput() {
    inboxNext_ = inboxEnd_ = 0;
    answerAwaited_ = false;
    answersOwed_ = 0;
}

int TExCOM::ReadByte(std::uint8_t &byte) {
    if (!PortHandle_) return EX_ERR_READ;
    // The port is read only when the inbox is empty. A read may bring up to 256 bytes, and those
    // after an answer's CR wait here for the next call.
    if (inboxNext_ == inboxEnd_) {
        std::size_t count = 0;
        switch (PortHandle_->Read(inbox_.data(), inbox_.size(), count)) {
        case platform::ReadStatus::Byte: break;
        case platform::ReadStatus::Timeout: return EX_ERR_READ_TIMEOUT;
        default: return EX_ERR_READ;
        }
        inboxNext_ = 0;
        inboxEnd_ = count;
    }
    byte = inbox_[inboxNext_++];
    return EX_OK;
}

int TExCOM::ReceiveOne(std::string &answer, bool &started) {
    started = false;
    std::uint8_t byte = 0;
    // Bytes ahead of the "!" are skipped. started stays false until the "!" is read, which tells a
    // silent line from a broken answer.
    do {
        if (int rc = ReadByte(byte); rc != EX_OK) return rc;
    } while (byte != '!');
    started = true;
    answer.assign(1, '!');
    while (answer.back() != kCR) {
        if (answer.size() == kAnswerMax) return EX_ERR_READ_TIMEOUT;
        if (int rc = ReadByte(byte); rc != EX_OK) return rc;
        answer.push_back(static_cast<char>(byte));
    }
    return EX_OK;
}

int TExCOM::ReceiveParcel(std::string &answer) {
    answer.clear();
    // The flag is cleared, so only the first receive after a transmit can make a missing answer
    // owed.
    const bool awaited = std::exchange(answerAwaited_, false);
    std::string held;
    bool started = false;
    if (int rc = ReceiveOne(held, started); rc != EX_OK) {
        // An answer that has not begun may still come, after the next request has left.
        if (awaited && !started && rc == EX_ERR_READ_TIMEOUT) ++answersOwed_;
        Trace(DL_TRACE_RECEIVED, held, rc);
        return rc;
    }
    // For example, request A times out and one answer is owed; B is sent and X arrives. If nothing
    // follows X within the timeout, X is taken as B's answer. If Y follows, X was A's late answer
    // and is dropped, and Y is held.
    while (answersOwed_ > 0) {
        std::string next;
        const int rc = ReceiveOne(next, started);
        // A timeout after a "!" was read does not end the wait here. It drops the held answer and
        // returns the error.
        if (rc == EX_ERR_READ_TIMEOUT && !started) {
            answersOwed_ = 0;  // quiet for a whole timeout: the one held is this request's
            break;
        }
        Trace(DL_TRACE_DROPPED, held, EX_OK);  // the one held was late
        if (rc != EX_OK) {                     // and this request's own broke off
            Trace(DL_TRACE_RECEIVED, next, rc);
            return rc;
        }
        held = std::move(next);
        --answersOwed_;
    }
    Trace(DL_TRACE_RECEIVED, held, EX_OK);
    answer = std::move(held);
    return EX_OK;
}

int TExCOM::ReceiveBlock(std::uint8_t *buffer, std::uint16_t count) {
    // Reads exactly count bytes through the same inbox. On failure it traces the bytes got so far;
    // a count of 0 reads and traces nothing.
    for (std::uint16_t i = 0; i < count; ++i) {
        if (int rc = ReadByte(buffer[i]); rc != EX_OK) {
            Trace(DL_TRACE_RECEIVED, buffer, i, rc);
            return rc;
        }
    }
    if (count > 0) Trace(DL_TRACE_RECEIVED, buffer, count, EX_OK);
    return EX_OK;
}

// The steps run in order: timeout for the type, build, send, receive, analyse, accept. Each result
// is recorded, the first failure is returned, and from the analysis on data holds the answer's
// payload.
int TExCOM::Exchange(std::uint16_t deviceType, std::uint8_t address, std::uint8_t command, std::string &data) {
    if (int rc = AutoConfigTimeout(deviceType); rc != EX_OK) return rc;
    std::string parcel;
    if (int rc = Record(BuildRequest(deviceType, address, command, data, parcel)); rc != EX_OK) return rc;
    if (int rc = Record(TransmitParcel(parcel)); rc != EX_OK) return rc;
    std::string answer;
    if (int rc = Record(ReceiveParcel(answer)); rc != EX_OK) return rc;
    std::uint8_t foundAddress = 0;
    if (int rc = Record(AnalyseAnswer(answer, foundAddress, data)); rc != EX_OK) return rc;
    return Record(AcceptPayload(deviceType, command, address, foundAddress, data));
}

// Sends command 1 with the index as decimal data. value is 0 on every failure, and a payload that
// is not a whole real number, such as "12.5", gives EX_ERR_PAYLOAD.
int TExCOM::GetDeviceData(std::uint16_t deviceType, std::uint8_t address, std::uint16_t dataIndex, double &value) {
    value = 0;
    std::string data = std::to_string(dataIndex);
    if (int rc = Exchange(deviceType, address, 1, data); rc != EX_OK) return rc;
    if (!ParseReal(data, value)) {
        value = 0;
        return Record(EX_ERR_PAYLOAD);
    }
    return EX_OK;
}

}  // namespace devlink
