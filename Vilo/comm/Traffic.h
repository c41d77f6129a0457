// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic monitor: every request the program writes to a port and every answer it reads,
// as the bytes stood on the line, kept in a ring of bounded size. The library hands each
// transfer over through its trace hook; the monitor stamps it with the time and the bus
// address it concerns. Texts of a record (the visible bytes, the checksum verdict, the result
// code's text) are made only when a record is shown or saved, never on the exchange's path.
//
// Thread-safe: transfers arrive on the threads of the operations, the window and the console
// read and clear from theirs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vilo {

enum class TrafficDirection { Sent, Received, Dropped };

struct TrafficRecord {
    std::uint64_t sequence = 0;  // 1, 2, ... in the order the monitor took them; kept by Clear
    std::chrono::system_clock::time_point time{};
    std::string port;            // "COM1"
    int baudRate = 0;
    TrafficDirection direction = TrafficDirection::Sent;
    std::string bytes;           // as on the line, at most kTrafficRecordBytes of them
    bool cut = false;            // the transfer was longer and only its start is kept
    std::int32_t result = 0;     // the transfer's code: the write's or the read's
    int address = -1;            // the bus address it concerns; -1 when none is known
};

// A record keeps at most this many bytes of its transfer (an answer has at most 255).
inline constexpr std::size_t kTrafficRecordBytes = 300;
// Records a monitor keeps by default: the newest ones; the oldest go first.
inline constexpr std::size_t kTrafficDefaultCapacity = 5000;

// Which records a view shows: all, or those of one port and/or one bus address.
struct TrafficFilter {
    std::optional<std::string> port;
    std::optional<int> address;
    bool Matches(const TrafficRecord &record) const;
};

// ---- The texts of a record
// The bytes as text: printable ASCII as it stands, CR and LF as <CR> and <LF>, every other
// byte (other control bytes, 0xFF, Windows-1251 letters) as \xNN, and a backslash as \\.
std::string VisibleBytes(std::string_view bytes);
// The bus address a parcel names (":3;…" or "!3;…" after any lead bytes), or -1.
int ParcelAddress(std::string_view bytes);
// "КС верна", "КС неверна: 123 вместо 456", or "КС нет" for bytes that are no whole parcel.
std::string ChecksumVerdict(std::string_view bytes);
// The code the record stands for: a failed transfer's own code; for an answer read whole, the
// code of its analysis (structure, checksum) or the transmitter's report "$N" in it; else 0.
std::int32_t TrafficCode(const TrafficRecord &record);
// "(0) Успешно" or "(-14) Прибор не подключён …": the code with the program's text for it.
std::string CodeWithText(std::int32_t code, std::string_view port);
// One line: time with milliseconds, port, rate, direction, visible bytes, checksum verdict,
// code with its text; for example
//   "09:15:02.137 COM1 9600 → \xFF:3;0;50730<CR> | КС верна | (0) Успешно"
std::string TrafficLine(const TrafficRecord &record);

class TrafficMonitor {
public:
    explicit TrafficMonitor(std::size_t capacity = kTrafficDefaultCapacity);
    TrafficMonitor(const TrafficMonitor &) = delete;
    TrafficMonitor &operator=(const TrafficMonitor &) = delete;

    // Takes one transfer (what the trace hook calls). Ignored while paused. The record's
    // address comes from its bytes, else from the last request sent on its port.
    void Take(std::string_view port, int baudRate, TrafficDirection direction, std::string_view bytes,
              std::int32_t result);

    // The records kept now that match the filter, oldest first; with after, only those whose
    // sequence is greater.
    std::vector<TrafficRecord> Records(const TrafficFilter &filter = {}, std::uint64_t after = 0) const;
    // The lines of those records.
    std::vector<std::string> Lines(const TrafficFilter &filter = {}) const;
    // Writes the lines to a file (UTF-8, LF line ends); false when it cannot be written.
    bool Save(const std::string &path, const TrafficFilter &filter = {}) const;

    void Clear();
    // While paused, transfers are not taken; what is kept stays.
    void SetPaused(bool paused);
    bool Paused() const;

    // The ports requests were sent on since the monitor started, COM1 first.
    std::vector<std::string> Ports() const;

    std::size_t Size() const;
    std::size_t Capacity() const { return capacity_; }
    // Transfers taken since the start, also those no longer kept.
    std::uint64_t Taken() const;
    // The bytes the kept records hold, strings' own storage included: at most
    // Capacity() * (sizeof(TrafficRecord) + kTrafficRecordBytes + a port name's storage).
    std::size_t MemoryBytes() const;

    // Told each record as it is taken, on the thread of the transfer, outside the monitor's
    // lock (the console writes its lines so). Set it before the traffic starts.
    void SetListener(std::function<void(const TrafficRecord &)> listener);

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<TrafficRecord> records_;
    std::vector<std::pair<std::string, int>> lastAddress_;  // per port: the last request's address
    std::uint64_t taken_ = 0;
    bool paused_ = false;
    std::function<void(const TrafficRecord &)> listener_;
};

// Makes the monitor the library's trace hook while it lives: one tap at a time in a process.
// Its end waits for a transfer being handed over and then takes the hook away.
class TrafficTap {
public:
    explicit TrafficTap(TrafficMonitor &monitor);
    ~TrafficTap();
    TrafficTap(const TrafficTap &) = delete;
    TrafficTap &operator=(const TrafficTap &) = delete;
};

}  // namespace vilo
