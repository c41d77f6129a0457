// SPDX-License-Identifier: GPL-3.0-or-later
// The overview of a whole line against simulated transmitters sharing lines at different
// rates: every one of them found with its identity, progress and stop, a port that does not
// open, and picking a found transmitter as the device to work with.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "comm/LineScan.h"
#include "project/Cp1251.h"
#include "search_line.h"

namespace {

using namespace vilo;

// A scan view that records what it was shown.
class RecordingScanView : public ScanView {
public:
    void ShowScanProgress(int percent, const std::string &, int, int) override {
        std::lock_guard lock(mutex_);
        progress_.push_back(percent);
    }
    void AddFoundTransmitter(const FoundTransmitter &found) override {
        std::lock_guard lock(mutex_);
        found_.push_back(found);
    }
    std::vector<int> Progress() const {
        std::lock_guard lock(mutex_);
        return progress_;
    }
    std::vector<FoundTransmitter> Found() const {
        std::lock_guard lock(mutex_);
        return found_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<int> progress_;
    std::vector<FoundTransmitter> found_;
};

vilosim::DeviceConfig SimDevice(int address, int baud, std::uint16_t serial, std::uint8_t sensor) {
    return {.address = address, .baud = baud, .serial = serial, .sensor = sensor, .version = "2.1", .averaging = 12};
}

// Addresses 0 .. 10 (small, so that the silent ones cost little) with a short wait.
ScanRange Range(int lastPort, std::vector<int> rates) {
    return {.firstPortIndex = 0, .lastPortIndex = lastPort, .firstAddress = 0, .lastAddress = 10,
            .baudRates = std::move(rates), .timeoutMs = 100};
}

class LineScanTest : public SearchLine {
protected:
    RecordingScanView scanView;
};

TEST_F(LineScanTest, FindsEveryTransmitterOnEveryPortAtEveryRateWithItsIdentity) {
    vilosim::DeviceConfig named = SimDevice(2, 9600, 101, 1);
    named.version = Utf8ToCp1251("ВИЛО-10 в2");
    StartLines({{.name = "COM1", .devices = {named, SimDevice(5, 19200, 202, 2)}},
                {.name = "COM2", .devices = {SimDevice(7, 9600, 303, 3)}}});
    const TDevice before = Device();

    // COM3 is missing: named in the log, the others are scanned all the same.
    const ScanResult result = ScanLine(ops(), Range(2, {9600, 19200}), scanView);

    EXPECT_EQ(result.outcome, Outcome{});
    const std::vector<FoundTransmitter> expected = {
        {.port = "COM1", .address = 2, .baudRate = 9600, .identified = true, .serial = "101", .sensor = 1,
         .version = "ВИЛО-10 в2", .averaging = "12"},
        {.port = "COM2", .address = 7, .baudRate = 9600, .identified = true, .serial = "303", .sensor = 3,
         .version = "2.1", .averaging = "12"},
        {.port = "COM1", .address = 5, .baudRate = 19200, .identified = true, .serial = "202", .sensor = 2,
         .version = "2.1", .averaging = "12"},
    };
    EXPECT_EQ(result.found, expected);
    EXPECT_EQ(scanView.Found(), expected);  // each shown as it was found

    // Every address of both lines asked at both rates: eleven identifications per line and rate.
    for (std::size_t line : {0u, 1u}) {
        int identifications = 0;
        for (const std::string &request : Requests(line))
            for (int address = 0; address <= 10; ++address) identifications += request == Identification(address);
        EXPECT_EQ(identifications, 22) << "line " << line;
    }
    const std::vector<std::string> log = view.ErrorLog();
    ASSERT_EQ(log.size(), 2u);  // COM3, once for each rate
    EXPECT_NE(log[0].find("COM3"), std::string::npos) << log[0];

    const std::vector<int> progress = scanView.Progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(Device().Address, before.Address);  // the record is left alone
    EXPECT_FALSE(Device().Present);
}

TEST_F(LineScanTest, NothingFoundMissingPortsAndBadRangesEndWithoutSuccess) {
    StartLines({{.name = "COM1", .devices = {SimDevice(20, 9600, 1, 1)}}});
    EXPECT_EQ(ScanLine(ops(), Range(0, {9600}), scanView).outcome, Outcome{Ending::NotFound});

    ScanRange missing = Range(0, {9600});
    missing.firstPortIndex = missing.lastPortIndex = 4;  // COM5
    const ScanResult none = ScanLine(ops(), missing, scanView);
    EXPECT_EQ(none.outcome.ending, Ending::Failed);
    EXPECT_NE(none.outcome.code, EX_OK);

    for (ScanRange bad : {Range(0, {}), Range(0, {9650}), Range(10, {9600})}) {
        const std::size_t before = Requests(0).size();
        EXPECT_EQ(ScanLine(ops(), bad, scanView).outcome, Outcome::Failure(EX_ERR_BAD_ARGUMENT));
        EXPECT_EQ(Requests(0).size(), before);  // nothing asked
    }
    EXPECT_FALSE(SearchRunning(ops()));
}

TEST_F(LineScanTest, StopEndsBeforeTheNextAddressAndKeepsWhatWasFound) {
    StartLines({{.name = "COM1", .devices = {SimDevice(0, 9600, 11, 1)}}});
    ScanResult result;
    ASSERT_EQ(StartScan(ops(), Range(0, {9600, 19200}), scanView, [&](const ScanResult &end) { result = end; }),
              Outcome{});
    EXPECT_EQ(StartScan(ops(), Range(0, {9600}), scanView, {}), Outcome{Ending::Refused});  // one at a time
    ASSERT_TRUE(sim().wait_for_log(0, 2, 2s));  // address 0 answered, its identity is being read
    StopScan(ops());
    program().runners.JoinAll();

    ASSERT_EQ(result.found.size(), 1u);
    EXPECT_EQ(result.found[0].serial, "11");
    EXPECT_EQ(result.outcome, Outcome{});  // stopped, but with a transmitter to show
    EXPECT_LT(scanView.Progress().back(), 100);
    const std::vector<std::string> requests = Requests(0);
    EXPECT_LE(requests.size(), 8u);  // the identity of address 0, and at most one address more
    EXPECT_FALSE(SearchRunning(ops()));

    // Stopped before anything answered: Stopped.
    StartLines({{.name = "COM1", .devices = {}}});
    ASSERT_EQ(StartScan(ops(), Range(0, {9600}), scanView, [&](const ScanResult &end) { result = end; }), Outcome{});
    ASSERT_TRUE(sim().wait_for_log(0, 1, 2s));
    program().StopAll();
    EXPECT_EQ(result.outcome, Outcome{Ending::Stopped});
    EXPECT_LE(Requests(0).size(), 2u);
}

TEST_F(LineScanTest, RefusedWhileMeasuring) {
    StartLines({{.name = "COM1", .devices = {SimDevice(1, 9600, 1, 1)}}});
    program().activity.measuring = true;
    EXPECT_EQ(ScanLine(ops(), Range(0, {9600}), scanView).outcome, Outcome{Ending::Refused});
    EXPECT_EQ(PickTransmitter(ops(), {.port = "COM1", .address = 1}), Outcome{Ending::Refused});
    program().activity.measuring = false;
    EXPECT_TRUE(Requests(0).empty());
    EXPECT_EQ(view.EventsOf("Warn: ").size(), 2u);
}

TEST_F(LineScanTest, APickedTransmitterBecomesTheDeviceAndItsSettingsAreRead) {
    vilosim::DeviceConfig fast = SimDevice(5, 19200, 202, 2);
    fast.settings.tph1 = -12.5f;
    StartLines({{.name = "COM1", .devices = {SimDevice(2, 9600, 101, 1), fast}}});
    const ScanResult result = ScanLine(ops(), Range(0, {9600, 19200}), scanView);
    ASSERT_EQ(result.found.size(), 2u);
    sim().clear_log(0);

    Outcome read{Ending::Stopped};
    ASSERT_EQ(PickTransmitter(ops(), result.found[1], [&](const Outcome &end) { read = end; }), Outcome{});
    program().runners.JoinAll();

    EXPECT_EQ(read, Outcome{});
    const TDevice d = Device();
    EXPECT_TRUE(d.Present);
    EXPECT_EQ(d.ParentPort, "COM1");
    EXPECT_EQ(d.Address, "5");
    EXPECT_EQ(d.Baudrate, 19200);
    EXPECT_EQ(d.ZNum, "202");
    EXPECT_EQ(d.Nsensor, 2);
    EXPECT_EQ(d.CountOfAU, "12");
    EXPECT_DOUBLE_EQ(d.TpH, -12.5);  // read from the picked transmitter at its rate
    EXPECT_EQ(Requests(0).front(), vilosim::request("5;2;" + std::to_string(SimCell("J1min")) + ";"));
    EXPECT_TRUE(view.DevicePagesEnabled());
    EXPECT_EQ(view.EventsOf("SearchBaud: "), std::vector<std::string>{"6"});
}

}  // namespace
