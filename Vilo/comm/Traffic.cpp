// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/Traffic.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <fstream>

#include "comm/devlink_layer.h"
#include "devlink.h"

namespace vilo {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Twenty-four characters hold any long long: at most 19 digits and a sign.
std::string DecimalText(long long value) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return std::string(digits.data(), end);
}

// Where a parcel starts: the first ":" or "!" (a request may carry a lead byte before it).
std::size_t ParcelStart(std::string_view bytes) { return bytes.find_first_of(":!"); }

// A parcel's checksum field as it stands, and the text it covers: the parcel from its start
// through the last ";". Nothing when the bytes are no parcel ending in CR.
struct ChecksumParts {
    std::string_view covered;
    std::string_view field;
};
// Example: ":3;0;50730\r" has its start at 0 and its last ";" at 4, so covered is ":3;0;" and
// field is "50730" with the CR left out. Bytes with no ";" at all, or whose last ";" lies before
// the start, give nothing.
std::optional<ChecksumParts> SplitChecksum(std::string_view bytes) {
    const std::size_t start = ParcelStart(bytes);
    if (start == std::string_view::npos || bytes.empty() || bytes.back() != '\r') return std::nullopt;
    const std::size_t last = bytes.rfind(';');
    if (last == std::string_view::npos || last < start) return std::nullopt;
    return ChecksumParts{bytes.substr(start, last + 1 - start), bytes.substr(last + 1, bytes.size() - last - 2)};
}

// The library's checksum text of the covered part, or nothing when it gives none.
std::optional<std::string> LibraryChecksum(std::string_view covered) {
    const std::string text(covered);
    std::array<char, kPayloadSize> buffer{};
    char *out = buffer.data();
    // The library writes the checksum text into buffer. Any code but EX_OK yields nothing, which
    // the verdict reports as "КС нет".
    if (EX_ASCIICRCWord(text.c_str(), &out) != EX_OK) return std::nullopt;
    // Zeroing the last byte keeps the string inside the buffer, whatever the library wrote.
    buffer.back() = '\0';
    return std::string(buffer.data());
}

std::string TimeOfDay(std::chrono::system_clock::time_point time) {
    const auto since = time.time_since_epoch();
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // This is the remainder of milliseconds since the epoch modulo 1000, so a count ending in 137
    // prints as ".137". Hours, minutes and seconds come from the local calendar time below.
    const long long millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
    std::tm local{};
    // localtime_r fills the caller's own tm, so transfers formatted on several threads share no
    // result buffer.
    localtime_r(&seconds, &local);
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%02d:%02d:%02d.%03lld", local.tm_hour, local.tm_min, local.tm_sec, millis);
    return text.data();
}

const char *Arrow(TrafficDirection direction) {
    switch (direction) {
    case TrafficDirection::Sent: return "→";
    case TrafficDirection::Received: return "←";
    case TrafficDirection::Dropped: return "×";
    }
    return "?";
}

}  // namespace

// An unset field matches every record and a set one must be equal. So a filter address of -1
// selects the records whose address is unknown.
bool TrafficFilter::Matches(const TrafficRecord &record) const {
    if (port && record.port != *port) return false;
    if (address && record.address != *address) return false;
    return true;
}

std::string VisibleBytes(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() + 8);
    for (const char c : bytes) {
        // The byte is read as unsigned so that byte >> 4 indexes kHexDigits with 0 .. 15 for bytes
        // from 0x80 up.
        const auto byte = static_cast<unsigned char>(c);
        // A real backslash is doubled so that every "\x" left in the text begins an escape.
        // Example: 0xFF becomes "\xFF" and 0x07 becomes "\x07".
        if (byte == '\r') text += "<CR>";
        else if (byte == '\n') text += "<LF>";
        else if (byte == '\\') text += "\\\\";
        else if (byte >= 0x20 && byte < 0x7F) text += c;
        else {
            text += "\\x";
            text += kHexDigits[byte >> 4];
            text += kHexDigits[byte & 0x0F];
        }
    }
    return text;
}

int ParcelAddress(std::string_view bytes) {
    const std::size_t start = ParcelStart(bytes);
    if (start == std::string_view::npos) return -1;
    const std::size_t end = bytes.find(';', start);
    // The address field must hold 1 to 3 characters between the start and the first ";" after it.
    // Both ":;" and ":1234;" give -1.
    if (end == std::string_view::npos || end == start + 1 || end - start > 4) return -1;
    const std::string_view digits = bytes.substr(start + 1, end - start - 1);
    int value = 0;
    const auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole field must parse and be at most 255. So ":300;" and ":3a;" give -1, while ":007;"
    // gives 7.
    if (error != std::errc{} || ptr != digits.data() + digits.size() || value > 255) return -1;
    return value;
}

std::string ChecksumVerdict(std::string_view bytes) {
    const std::optional<ChecksumParts> parts = SplitChecksum(bytes);
    if (!parts) return "КС нет";
    const std::optional<std::string> expected = LibraryChecksum(parts->covered);
    if (!expected) return "КС нет";
    if (parts->field == *expected) return "КС верна";
    // The field came off the line and may hold any byte, so it is shown through VisibleBytes.
    return "КС неверна: " + std::string(VisibleBytes(parts->field)) + " вместо " + *expected;
}

std::int32_t TrafficCode(const TrafficRecord &record) {
    // Sent and dropped records, and transfers that failed, stand for their own code. Only an
    // answer received without error is analysed again below.
    if (record.result != EX_OK || record.direction != TrafficDirection::Received) return record.result;
    const std::string answer = record.bytes;
    std::array<char, kPayloadSize> payload{};
    char *out = payload.data();
    std::uint8_t address = 0;
    // The library's analysis of the answer's structure and checksum; a failure code there becomes
    // the record's code.
    if (const std::int32_t rc = EX_AnalysisAnswerParcel(answer.c_str(), &address, &out); rc != EX_OK) return rc;
    payload.back() = '\0';
    // The empty request body makes JudgeAnswer skip the address comparison and judge only a "$N"
    // report in the payload.
    return JudgeAnswer("", address, payload.data());  // no request to hold the address against
}

std::string CodeWithText(std::int32_t code, std::string_view port) {
    const CodeMessage message = ResultCodeText(code, port);
    // "Успешно" is used for a code that has no message, as ResultCodeText returns for EX_OK.
    return "(" + DecimalText(code) + ") " + (message.HasMessage ? message.Text : "Успешно");
}

std::string TrafficLine(const TrafficRecord &record) {
    std::string line = TimeOfDay(record.time) + " " + record.port + " " + DecimalText(record.baudRate) + " " +
                       Arrow(record.direction) + " ";
    line += record.bytes.empty() ? "(нет байтов)" : VisibleBytes(record.bytes);
    if (record.cut) line += "…";
    // The verdict is made for every direction; bytes that are no whole parcel read "КС нет".
    line += " | " + ChecksumVerdict(record.bytes);
    // A dropped transfer answered no request, so no code is shown for it.
    if (record.direction == TrafficDirection::Dropped)
        line += " | отброшено: пришло не в ответ на запрос";
    else
        line += " | " + CodeWithText(TrafficCode(record), record.port);
    return line;
}

// A capacity of 0 is raised to 1, so Take's pop_front before push_back always leaves room.
TrafficMonitor::TrafficMonitor(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void TrafficMonitor::Take(std::string_view port, int baudRate, TrafficDirection direction, std::string_view bytes,
                          std::int32_t result) {
    // The record and its address are built before the lock is taken, which keeps parsing out of
    // the locked section. While paused, this work is thrown away.
    TrafficRecord record;
    record.time = std::chrono::system_clock::now();
    record.port = port;
    record.baudRate = baudRate;
    record.direction = direction;
    // Example: a 400-byte transfer keeps its first 300 bytes and sets cut.
    record.cut = bytes.size() > kTrafficRecordBytes;
    record.bytes = bytes.substr(0, kTrafficRecordBytes);
    record.result = result;
    record.address = ParcelAddress(record.bytes);
    std::function<void(const TrafficRecord &)> listener;
    {
        std::lock_guard lock(mutex_);
        // While paused nothing is kept, and neither taken_ nor the port's last address changes.
        if (paused_) return;
        auto last = std::find_if(lastAddress_.begin(), lastAddress_.end(),
                                 [&](const auto &entry) { return entry.first == port; });
        // A request sets its port's last address, to -1 when it names none. Answers and dropped
        // bytes only read that address, so only ports a request went out on get an entry.
        if (direction == TrafficDirection::Sent) {
            if (last == lastAddress_.end()) last = lastAddress_.emplace(lastAddress_.end(), std::string(port), -1);
            last->second = record.address;
        } else if (record.address < 0 && last != lastAddress_.end()) {
            record.address = last->second;  // a timeout, or an answer too broken to name one
        }
        // Sequence numbers start at 1 and Clear does not reset them, so a reader's after value
        // stays meaningful across a clear.
        record.sequence = ++taken_;
        // When the ring is full the oldest record goes first, so at most capacity_ records are
        // kept.
        if (records_.size() == capacity_) records_.pop_front();
        records_.push_back(record);
        // The listener is copied under the lock and called after the lock is released. It may
        // therefore call back into the monitor without deadlocking on the non-recursive mutex.
        listener = listener_;
    }
    if (listener) listener(record);
}

// Copies are made under the lock, so callers format them without holding it.
std::vector<TrafficRecord> TrafficMonitor::Records(const TrafficFilter &filter, std::uint64_t after) const {
    std::lock_guard lock(mutex_);
    std::vector<TrafficRecord> kept;
    // Example: with after 10 and records 8 .. 15 kept, records 11 .. 15 go on to the filter.
    for (const TrafficRecord &record : records_)
        if (record.sequence > after && filter.Matches(record)) kept.push_back(record);
    return kept;
}

std::vector<std::string> TrafficMonitor::Lines(const TrafficFilter &filter) const {
    std::vector<std::string> lines;
    for (const TrafficRecord &record : Records(filter)) lines.push_back(TrafficLine(record));
    return lines;
}

bool TrafficMonitor::Save(const std::string &path, const TrafficFilter &filter) const {
    // Binary mode writes each '\n' as it stands, so lines end in LF on every platform.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    for (const std::string &line : Lines(filter)) file << line << '\n';
    file.flush();
    // The stream's state after the flush tells whether every line was written.
    return static_cast<bool>(file);
}

void TrafficMonitor::Clear() {
    std::lock_guard lock(mutex_);
    // Only the records go; taken_ and the per-port last addresses stay.
    records_.clear();
    // This asks the deque to hand back its storage, a request the library need not honour.
    records_.shrink_to_fit();
}

void TrafficMonitor::SetPaused(bool paused) {
    std::lock_guard lock(mutex_);
    paused_ = paused;
}

bool TrafficMonitor::Paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

std::vector<std::string> TrafficMonitor::Ports() const {
    std::vector<std::string> ports;
    {
        std::lock_guard lock(mutex_);
        for (const auto &entry : lastAddress_) ports.push_back(entry.first);
    }
    // Example: "COM12" gives 12. A name with no digits after its first three characters gives 0.
    const auto number = [](const std::string &name) {
        int value = 0;
        std::from_chars(name.data() + std::min<std::size_t>(3, name.size()), name.data() + name.size(), value);
        return value;
    };
    // Ports are sorted by that number, then by name, so COM2 precedes COM10, which a plain text
    // sort would reverse.
    std::sort(ports.begin(), ports.end(),
              [&](const std::string &a, const std::string &b) { return std::pair(number(a), a) < std::pair(number(b), b); });
    return ports;
}

std::size_t TrafficMonitor::Size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

std::uint64_t TrafficMonitor::Taken() const {
    std::lock_guard lock(mutex_);
    return taken_;
}

std::size_t TrafficMonitor::MemoryBytes() const {
    std::lock_guard lock(mutex_);
    std::size_t bytes = 0;
    for (const TrafficRecord &record : records_)
        bytes += sizeof(TrafficRecord) + record.bytes.capacity() + record.port.capacity();
    return bytes;
}

void TrafficMonitor::SetListener(std::function<void(const TrafficRecord &)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

namespace {

// Any direction code other than received or dropped is taken as a send.
TrafficDirection DirectionOf(std::int32_t direction) {
    switch (direction) {
    case DL_TRACE_RECEIVED: return TrafficDirection::Received;
    case DL_TRACE_DROPPED: return TrafficDirection::Dropped;
    default: return TrafficDirection::Sent;
    }
}

void EX_CALL TakeTransfer(void *context, const DL_TraceEvent *event) {
    if (context == nullptr || event == nullptr) return;
    // A null byte pointer gives an empty view, whatever Count says.
    const std::string_view bytes(reinterpret_cast<const char *>(event->Bytes), event->Bytes ? event->Count : 0);
    // context is the monitor that TrafficTap registered. A missing port name becomes empty text.
    static_cast<TrafficMonitor *>(context)->Take(event->PortName ? event->PortName : "",
                                                 static_cast<int>(event->BaudRate), DirectionOf(event->Direction),
                                                 bytes, event->Result);
}

}  // namespace

// TakeTransfer is registered with this monitor as its context, so the monitor must outlive the
// tap.
TrafficTap::TrafficTap(TrafficMonitor &monitor) { DL_SetTraceHook(TakeTransfer, &monitor); }

// Setting a null hook and context stops any further calls into the monitor.
TrafficTap::~TrafficTap() { DL_SetTraceHook(nullptr, nullptr); }

}  // namespace vilo
