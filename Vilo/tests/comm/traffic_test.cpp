// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic monitor against simulated transmitters: its records hold the bytes exactly as
// the line carried them, its lines show them with the checksum verdict and the code's text,
// its filters, pause and clear, and its ring stays within its bound on a long run.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "comm/Traffic.h"
#include "comm/devlink_layer.h"
#include "sim_line.h"
#include "support/TempDir.h"

namespace {

using vilo::TrafficDirection;
using vilo::TrafficFilter;
using vilo::TrafficMonitor;
using vilo::TrafficRecord;
using vilosim::FaultKind;
using vilo::testing::TempDir;
using vilo::testing::ReadBytes;

// Lines are checked for fragments rather than whole text because each line begins with the time of
// its record, which differs from run to run.
bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The identification by the library's own exchange, as the search sends it.
std::int32_t Identify(EX_HANDLE handle, int address) {
    // EX_Exchange gets the address of a pointer into this zeroed buffer of kPayloadSize bytes, and
    // only its return code is used by the tests.
    std::array<char, vilo::kPayloadSize> buffer{};
    char *data = buffer.data();
    return EX_Exchange(handle, 1, static_cast<std::uint32_t>(address), 0, &data);
}

// Two transmitters on COM1 (addresses 1 and 2) and one on COM2 (address 5), all at 9600 baud.
class TrafficTest : public SimLine {
protected:
    void SetUp() override {
        vilosim::Config config;
        config.lines.push_back({.name = "COM1", .devices = {{.address = 1, .serial = 0x1234}, {.address = 2}}});
        config.lines.push_back({.name = "COM2", .devices = {{.address = 5}}});
        Start(std::move(config));
    }
};

// Printable ASCII stays as it is, CR and LF become <CR> and <LF>, and other bytes become uppercase
// \xHH. The backslash is doubled so that a literal backslash cannot be read as the start of an
// escape.
TEST(TrafficTextTest, BytesAreShownWithTheirControlBytesVisible) {
    EXPECT_EQ(vilo::VisibleBytes(":1;0;50730\r"), ":1;0;50730<CR>");
    EXPECT_EQ(vilo::VisibleBytes(std::string("\xFF:1;\n\x01", 6)), "\\xFF:1;<LF>\\x01");
    // The length 4 keeps the trailing NUL byte in the string, so it is shown as \x00.
    EXPECT_EQ(vilo::VisibleBytes(std::string("a\\b\0", 4)), "a\\\\b\\x00");
    EXPECT_EQ(vilo::VisibleBytes("\xC2\xE5"), "\\xC2\\xE5");  // Windows-1251 letters as bytes

    // The address is read after an optional 0xFF lead byte and the ':' or '!' mark. An empty
    // number, an out-of-range one such as 300, or empty text gives -1.
    EXPECT_EQ(vilo::ParcelAddress("\xFF:17;0;1\r"), 17);
    EXPECT_EQ(vilo::ParcelAddress("!3;18;1\r"), 3);
    EXPECT_EQ(vilo::ParcelAddress("!;18;1\r"), -1);
    EXPECT_EQ(vilo::ParcelAddress("!300;18;1\r"), -1);
    EXPECT_EQ(vilo::ParcelAddress(""), -1);

    // The verdict compares the number before the CR with crc16 of the body. For ":1;0;1\r" the
    // line states the received 1 "вместо" the computed crc16("1;0;"). Text without a CR counts as
    // cut short and gets "КС нет".
    const std::string good = vilosim::request("1;0;");
    EXPECT_EQ(vilo::ChecksumVerdict(good), "КС верна");
    EXPECT_EQ(vilo::ChecksumVerdict(":1;0;1\r"), "КС неверна: 1 вместо " + std::to_string(vilosim::crc16("1;0;")));
    EXPECT_EQ(vilo::ChecksumVerdict(":1;0;50730"), "КС нет");  // no CR: cut short
    EXPECT_EQ(vilo::ChecksumVerdict(""), "КС нет");
}

// Each exchange leaves a sent record and then a received one, so records[2i] and records[2i+1]
// match log entry i. The two-step exchange makes two log entries and Identify a third: 3 entries
// give 6 records.
TEST_F(TrafficTest, TheLinesOfAReadShowTheBytesAndChecksumsAsOnTheWire) {
    TrafficMonitor monitor;
    vilo::TrafficTap tap(monitor);
    {
        vilo::PortCycle port(9600, 500);
        ASSERT_EQ(port.Open("COM1"), EX_OK);
        std::uint8_t address = 0;
        std::string payload = "0";
        ASSERT_EQ(vilo::TwoStepExchange(port.Handle(), ":1;2;24;", ":1;8;2;", address, payload), EX_OK);
        ASSERT_EQ(Identify(port.Handle(), 2), EX_OK);
    }

    const std::vector<vilosim::LogEntry> log = sim().log(0);
    ASSERT_EQ(log.size(), 3u);
    const std::vector<TrafficRecord> records = monitor.Records();
    ASSERT_EQ(records.size(), 6u);
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        const TrafficRecord &sent = records[2 * i];
        const TrafficRecord &received = records[2 * i + 1];
        EXPECT_EQ(sent.direction, TrafficDirection::Sent);
        EXPECT_EQ(sent.bytes, log[i].request);  // byte for byte, lead byte included
        EXPECT_EQ(received.direction, TrafficDirection::Received);
        EXPECT_EQ(received.bytes, log[i].answer);
        for (const TrafficRecord &r : {sent, received}) {
            EXPECT_EQ(r.port, "COM1");
            EXPECT_EQ(r.baudRate, 9600);
            const std::string line = vilo::TrafficLine(r);
            EXPECT_TRUE(Contains(line, " COM1 9600 " + std::string(r.direction == TrafficDirection::Sent ? "→" : "←") +
                                           " " + vilo::VisibleBytes(r.bytes) + " | КС верна | (0) Успешно"))
                << line;
        }
    }
    // records[3] is the answer to the second step. It must hold crc16 of its body as a decimal
    // number just before the CR.
    EXPECT_EQ(records[3].bytes, "!1;3412;" + std::to_string(vilosim::crc16("1;3412;")) + "\r");
    // request(..., true) adds the 0xFF lead byte, which the line shows as \xFF. The record's
    // address, 2, is taken from the parcel itself.
    EXPECT_EQ(records[4].bytes, vilosim::request("2;0;", true));
    EXPECT_TRUE(Contains(vilo::TrafficLine(records[4]), "→ \\xFF:2;0;"));
    EXPECT_EQ(records[4].address, 2);
    // The time with milliseconds leads the line.
    const std::string line = vilo::TrafficLine(records[0]);
    // The line starts as HH:MM:SS.mmm followed by a space. That puts colons at 2 and 5, the point
    // at 8 and the space at 12, so the line has at least 13 characters.
    ASSERT_GE(line.size(), 13u);
    EXPECT_EQ(line[2], ':');
    EXPECT_EQ(line[5], ':');
    EXPECT_EQ(line[8], '.');
    EXPECT_EQ(line[12], ' ');
}

TEST_F(TrafficTest, SpoiltAndMissingAnswersAreShownWithTheirCodes) {
    sim().add_fault(0, 0, {.kind = FaultKind::BadChecksum, .command = 0, .times = 1});
    sim().add_fault(0, 1, {.kind = FaultKind::DeviceError, .command = 0, .times = 1, .error = 3});
    TrafficMonitor monitor;
    vilo::TrafficTap tap(monitor);
    {
        vilo::PortCycle port(9600, 200);
        ASSERT_EQ(port.Open("COM1"), EX_OK);
        EXPECT_EQ(Identify(port.Handle(), 1), EX_ERR_CHECKSUM);
        EXPECT_EQ(Identify(port.Handle(), 2), EX_DEVICE_ERROR_BASE - 3);
        EXPECT_EQ(Identify(port.Handle(), 9), EX_ERR_READ_TIMEOUT);
    }
    const std::vector<std::string> lines = monitor.Lines();
    ASSERT_EQ(lines.size(), 6u);
    // The right value is crc16 of "1;18;", the body of the spoilt answer. The line shows the
    // received value, then "вместо" and the computed one.
    const std::string spoilt = sim().log(0).at(0).answer;
    const std::string right = std::to_string(vilosim::crc16("1;18;"));
    EXPECT_TRUE(Contains(lines[1], "← " + vilo::VisibleBytes(spoilt) + " | КС неверна: ")) << lines[1];
    EXPECT_TRUE(Contains(lines[1], " вместо " + right + " | (-19) Ошибка контрольной суммы прибора")) << lines[1];
    EXPECT_TRUE(Contains(lines[3], "!2;$3;")) << lines[3];
    EXPECT_TRUE(Contains(lines[3], "| КС верна | (-1003) Прибор сообщает об ошибке 3: Не существующий номер канала"))
        << lines[3];
    // A missing answer has no bytes and no checksum. Its record still carries address 9 from the
    // request, so the address filter finds both halves.
    EXPECT_TRUE(Contains(lines[5], "← (нет байтов) | КС нет | (-14) Прибор не подключён к порту")) << lines[5];
    // A timeout belongs to the address it was asked of.
    EXPECT_EQ(monitor.Records(TrafficFilter{.address = 9}).size(), 2u);
}

// Each identifyOn call opens its own PortCycle, which closes when the lambda returns. A failed
// ASSERT inside the lambda returns only from the lambda.
TEST_F(TrafficTest, FiltersPauseAndClear) {
    TrafficMonitor monitor;
    vilo::TrafficTap tap(monitor);
    auto identifyOn = [&](const std::string &name, int address) {
        vilo::PortCycle port(9600, 500);
        ASSERT_EQ(port.Open(name), EX_OK);
        ASSERT_EQ(Identify(port.Handle(), address), EX_OK);
    };
    identifyOn("COM1", 1);
    identifyOn("COM1", 2);
    identifyOn("COM2", 5);

    EXPECT_EQ(monitor.Records().size(), 6u);
    // The port and address of a filter must both match. Address 5 exists only on COM2, so COM1
    // with address 5 finds nothing.
    EXPECT_EQ(monitor.Records({.port = "COM2"}).size(), 2u);
    EXPECT_EQ(monitor.Records({.address = 2}).size(), 2u);
    EXPECT_EQ(monitor.Records({.port = "COM1", .address = 5}).size(), 0u);
    for (const TrafficRecord &r : monitor.Records({.port = "COM1", .address = 1})) EXPECT_EQ(r.address, 1);

    // While paused, traffic is neither stored nor counted, so Size and Taken both stay at 6.
    monitor.SetPaused(true);
    identifyOn("COM1", 1);
    EXPECT_EQ(monitor.Size(), 6u);
    EXPECT_EQ(monitor.Taken(), 6u);
    monitor.SetPaused(false);

    // Clear empties the ring but keeps the sequence counter. Six records were taken before it and
    // none during the pause, so the next record is 7.
    monitor.Clear();
    EXPECT_EQ(monitor.Size(), 0u);
    identifyOn("COM2", 5);
    const std::vector<TrafficRecord> after = monitor.Records();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after.front().sequence, 7u);  // numbering goes on across a clear

    TempDir dir;
    // Save writes only the records that pass the filter, each as its TrafficLine followed by "\n".
    // It returns false when the file cannot be created in a missing folder.
    ASSERT_TRUE(monitor.Save(dir / "traffic.txt", {.port = "COM2"}));
    EXPECT_EQ(ReadBytes(dir / "traffic.txt"), vilo::TrafficLine(after[0]) + "\n" + vilo::TrafficLine(after[1]) + "\n");
    EXPECT_FALSE(monitor.Save(dir / "no such folder/traffic.txt"));
}

// Forty identifications alternating between addresses 1 and 2 give 80 records. The ring of 16
// keeps sequences 65 to 80, and the last of these is the answer in the newest log entry.
TEST_F(TrafficTest, TheRingKeepsTheNewestRecordsWithinItsBound) {
    constexpr std::size_t kCapacity = 16;
    TrafficMonitor monitor(kCapacity);
    vilo::TrafficTap tap(monitor);
    vilo::PortCycle port(9600, 500);
    ASSERT_EQ(port.Open("COM1"), EX_OK);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(Identify(port.Handle(), 1 + i % 2), EX_OK);

    EXPECT_EQ(monitor.Taken(), 80u);
    const std::vector<TrafficRecord> kept = monitor.Records();
    ASSERT_EQ(kept.size(), kCapacity);
    EXPECT_EQ(kept.front().sequence, 80u - kCapacity + 1);
    EXPECT_EQ(kept.back().sequence, 80u);
    EXPECT_EQ(kept.back().bytes, sim().log(0).back().answer);
}

// A long run with answers of the longest kind: the memory the records hold stays flat once
// the ring is full, and over-long transfers keep only their start.
TEST(TrafficBoundTest, MemoryStaysBoundedOnALongRun) {
    // The monitor takes 200000 records over 256 port names, and its memory is sampled after every
    // 10000th take. The final 70000-byte transfer is kept only up to kTrafficRecordBytes and
    // marked cut. The bound allows each record its struct size, the largest kept byte count and 32
    // bytes more.
    constexpr std::size_t kCapacity = 1000;
    TrafficMonitor monitor(kCapacity);
    const std::string answer = "!1;" + std::string(247, 'a') + ";1\r";
    std::size_t highest = 0;
    for (int i = 0; i < 200'000; ++i) {
        monitor.Take("COM" + std::to_string(1 + i % 256), 9600,
                     i % 2 ? TrafficDirection::Received : TrafficDirection::Sent, answer, EX_OK);
        if (i % 10'000 == 9'999) highest = std::max(highest, monitor.MemoryBytes());
    }
    monitor.Take("COM1", 9600, TrafficDirection::Sent, std::string(70'000, 'x'), EX_OK);
    EXPECT_EQ(monitor.Size(), kCapacity);
    EXPECT_EQ(monitor.Taken(), 200'001u);
    const TrafficRecord last = monitor.Records().back();
    EXPECT_EQ(last.bytes.size(), vilo::kTrafficRecordBytes);
    EXPECT_TRUE(last.cut);
    const std::size_t bound = kCapacity * (sizeof(TrafficRecord) + vilo::kTrafficRecordBytes + 32);
    EXPECT_LE(highest, bound);
    EXPECT_LE(monitor.MemoryBytes(), bound);
    monitor.Clear();
    EXPECT_EQ(monitor.MemoryBytes(), 0u);
}

}  // namespace
