// SPDX-License-Identifier: GPL-3.0-or-later
// The device search and the address and speed change against simulated transmitters over
// pseudo-terminals: the requests on the lines byte for byte, the pauses between them, what
// lands in the record and in the transmitter, and what the user sees.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "project/Cp1251.h"
#include "search_line.h"

namespace {

using namespace vilo;
using vilosim::Fault;
using vilosim::FaultKind;

// Texts the view is expected to show, matched byte for byte against the recorder's events.
constexpr const char *kSearching = "Идёт поиск прибора";
constexpr const char *kEarlierStatus = "Проект загружен";
constexpr const char *kWriteRefused = "Запись параметров невозможна пока идёт обмен с прибором.";
constexpr const char *kWriteSucceeded = "Цикл записи успешно завершён.";
constexpr const char *kWriteFailed = "Во время записи произошли ошибки.";

// COM1 and COM2 (list positions 0 and 1) at 9600 baud.
SearchRange Ranges(int firstAddress, int lastAddress, int firstPort = 0, int lastPort = 1) {
    return {.firstPortIndex = firstPort, .lastPortIndex = lastPort, .firstAddress = firstAddress,
            .lastAddress = lastAddress, .baudRate = 9600};
}

// The read cycle's 16 transactions to the address.
void AddReadPlan(std::vector<Expected> &requests, int address) {
    // Each cell is paired with the operation text sent as step B after the pointer request. The
    // order is the order in which the read cycle must reach the line.
    const std::vector<std::pair<const char *, const char *>> plan = {
        {"J1min", "8;4;"}, {"J1max", "8;4;"}, {"LCDmode", "8;1;"}, {"J2min", "8;4;"},
        {"J2max", "8;4;"}, {"TpH1", "8;4;"},  {"TpH2", "8;4;"},    {"TpB1", "8;4;"},
        {"TpB2", "8;4;"},  {"Jcal1", "8;1;"}, {"Jcal2", "8;1;"},   {"spd", "3;1;"},
        {"Pgas", "8;4;"},  {"Gamma", "8;4;"}, {"PgasHigh", "8;4;"}, {"PgasLow", "8;4;"},
    };
    // Each entry adds two requests: 16 entries, 32 requests.
    for (const auto &[cell, operation] : plan) AddTwoStep(requests, address, SimCell(cell), operation);
}

// The identity reads of a found transmitter, up to its version request and averaging count.
void AddIdentity(std::vector<Expected> &requests, int address) {
    AddTwoStep(requests, address, SimCell("ZNum"), "8;2;");
    AddTwoStep(requests, address, SimCell("NSensor"), "8;1;");
    // The version request is a single request with the lead byte, not a pointer-and-operation
    // pair.
    requests.push_back({vilosim::request(std::to_string(address) + ";254;0;", true)});
    AddTwoStep(requests, address, SimCell("NSum"), "8;1;");
}

using DeviceSearchTest = SearchLine;

TEST_F(DeviceSearchTest, FindsTheTransmitterReadsItsIdentityAndThenItsSettings) {
    vilosim::DeviceConfig device = Transmitter(3);
    // 0x1234 is 4660 in decimal, which is the ZNum string the record is expected to hold.
    device.serial = 0x1234;
    device.sensor = 7;
    device.averaging = 12;
    device.version = Utf8ToCp1251("ВИЛО-10 вер.2.1");  // the wire carries Windows-1251
    device.settings.lcd_mode = 2;
    StartLines({{.name = "COM1", .devices = {device}}});
    // The earlier status and error line are set before events are cleared. This lets the test
    // check that the search clears the log and puts the earlier status back at its end.
    program().screen.ShowStatus(kEarlierStatus);
    program().screen.AddErrorLine("an earlier line");
    view.ClearEvents();

    // One port and two addresses make two progress steps, so the events show 50 and then 100.
    Search(Ranges(2, 3, 0, 0));

    // Address 2 is asked first and stays silent; address 3 answers, and its identity reads and the
    // read cycle follow.
    std::vector<Expected> expected = {{Identification(2)}, {Identification(3)}};
    AddIdentity(expected, 3);
    AddReadPlan(expected, 3);
    ExpectRequests(0, expected);

    const TDevice d = Device();
    EXPECT_TRUE(d.Present);
    EXPECT_EQ(d.ParentPort, "COM1");
    EXPECT_EQ(d.Address, "3");
    EXPECT_EQ(d.Baudrate, 9600);
    EXPECT_EQ(d.ZNum, "4660");
    EXPECT_EQ(d.Nsensor, 7);
    // The version as sent is cut to its first 10 characters: В, И, Л, О, -, 1, 0, space, в, е.
    EXPECT_EQ(d.Version, "ВИЛО-10 ве");  // the first 10 characters
    EXPECT_EQ(d.CountOfAU, "12");
    EXPECT_EQ(d.LCDmode, 2);  // from the read cycle of the closing steps
    EXPECT_EQ(view.DeviceLines(),
              (std::vector<std::string>{"Найден прибор ВИЛО", "Порт: COM1", "Адрес: 3", "Скорость: 9600",
                                        "Заводской номер: 4660", "Число аппаратных усреднений: 12",
                                        "Номер сенсора: 7", "Версия: ВИЛО-10 ве"}));
    EXPECT_FALSE(view.PanelsCovered());
    EXPECT_TRUE(view.DevicePagesEnabled());
    EXPECT_EQ(view.ConfigPage().DisplayMode, 2);
    EXPECT_TRUE(view.ErrorLog().empty());
    EXPECT_TRUE(view.ProjectChanged());
    EXPECT_EQ(view.Status(), kEarlierStatus);
    EXPECT_FALSE(SearchRunning(ops()));

    const std::vector<std::string> events = view.Events();
    // The version lines are joined with " | " into one DeviceLines event. The final status, the
    // search-running flag and the progress reset come after the settings read.
    ExpectInOrder(events, {"Search running: 1", "ErrorLog cleared", std::string("Status: ") + kSearching,
                           "Progress: 50", "Progress: 100", "Project: Проект изменён",
                           "DeviceLines: Найден прибор ВИЛО | Порт: COM1 | Адрес: 3 | Скорость: 9600 | "
                           "Заводской номер: 4660 | Число аппаратных усреднений: 12 | Номер сенсора: 7 | "
                           "Версия: ВИЛО-10 ве",
                           "Status: Идёт чтение настроек прибора", "ChangedNote: 0",
                           std::string("Status: ") + kEarlierStatus, "Search running: 0", "Progress: 0"});
    // The last thing the search shows is its progress reset to zero.
    EXPECT_EQ(events.back(), "Progress: 0");
    EXPECT_EQ(view.EventsOf("ErrorLog: "), std::vector<std::string>{});
}

TEST_F(DeviceSearchTest, ReversedRangesShrinkToTheirFirstPortAndAddress) {
    // COMmin COM4 after COMmax COM2, MinAddr 7 above MaxAddr 3. A transmitter of another
    // family at address 7 on every line answers at once.
    std::vector<vilosim::LineConfig> lines;
    for (const char *name : {"COM2", "COM3", "COM4"}) lines.push_back({.name = name, .devices = {Transmitter(7, "99")}});
    StartLines(lines);

    // Port 3 is above port 1 and address 7 above address 3. Only the first port and first address
    // of each pair are kept.
    Search(Ranges(7, 3, 3, 1));

    EXPECT_EQ(Requests(0), std::vector<std::string>{});
    EXPECT_EQ(Requests(1), std::vector<std::string>{});
    EXPECT_EQ(Requests(2), std::vector<std::string>{Identification(7)});
    EXPECT_EQ(view.EventsOf("SearchRange: "), std::vector<std::string>{"3 7"});
    // With a single port and a single address, the first progress shown is already 100.
    EXPECT_EQ(view.EventsOf("Progress: ").front(), "100");
    EXPECT_FALSE(Device().Present);
}

TEST_F(DeviceSearchTest, TheFirstTransmitterFoundWinsAndTheNextIsNeverAsked) {
    StartLines({{.name = "COM1", .devices = {Transmitter(2), Transmitter(4)}}});

    Search(Ranges(1, 5));

    // No request on the line is addressed to 4, because the search stops at the transmitter found
    // at 2.
    for (const std::string &request : Requests(0)) EXPECT_EQ(request.find(":4;"), std::string::npos) << request;
    // Index 0 is the silent address 1; the search asks address 2 second.
    EXPECT_EQ(Requests(0).at(1), Identification(2));
    const TDevice d = Device();
    EXPECT_TRUE(d.Present);
    EXPECT_EQ(d.ParentPort, "COM1");
    EXPECT_EQ(d.Address, "2");
}

TEST_F(DeviceSearchTest, OnlyTheAnswers18And34MarkATransmitter) {
    struct Case {
        const char *identification;
        bool found;
    };
    // "180" begins with 18 and "3" begins "34", yet neither counts; only a whole answer of 34 or
    // 18 does.
    for (const Case c : {Case{"34", true}, Case{"180", false}, Case{"3", false}}) {
        SCOPED_TRACE(c.identification);
        StartLines({{.name = "COM1", .devices = {Transmitter(1, c.identification)}}});
        view.ClearEvents();

        Search(Ranges(1, 1, 0, 0));

        EXPECT_EQ(Device().Present, c.found);
        const std::vector<std::string> requests = Requests(0);
        ASSERT_FALSE(requests.empty());
        // Without a match, the single identification is the only request.
        EXPECT_EQ(requests.size() > 1, c.found);  // the identity reads follow only when found
        EXPECT_EQ(view.DeviceLines().empty(), !c.found);
        EXPECT_TRUE(view.ErrorLog().empty());
    }
}

TEST_F(DeviceSearchTest, AFailedVersionReadStillFindsTheTransmitter) {
    StartLines({{.name = "COM1", .devices = {Transmitter(1)}}});
    // The transmitter reports device error 4 for command 254, the version request. The version
    // then reads "ошибка", yet the transmitter still counts as found.
    sim().add_fault(0, 0, {.kind = FaultKind::DeviceError, .command = 254, .error = 4});

    Search(Ranges(1, 1, 0, 0));

    EXPECT_TRUE(Device().Present);
    EXPECT_EQ(Device().Version, "ошибка");
    ASSERT_FALSE(view.DeviceLines().empty());
    EXPECT_EQ(view.DeviceLines().back(), "Версия: ошибка");
    EXPECT_TRUE(view.ErrorLog().empty());
}

TEST_F(DeviceSearchTest, AFailedIdentityReadLeavesTheTransmitterAndItsPort) {
    // The transmitter at address 1 answers the identification but spoils one identity read;
    // the one at address 2 on the same port is never asked.
    for (const char *cell : {"ZNum", "NSensor", "NSum"}) {
        SCOPED_TRACE(cell);
        StartLines({{.name = "COM1", .devices = {Transmitter(1), Transmitter(2)}}});
        sim().add_fault(0, 0, {.kind = FaultKind::BadChecksum, .command = 8, .cell = SimCell(cell)});
        // An address and rate unlike the ones being searched, so the asserts below can show that
        // the record was overwritten.
        program().device.Update([](TDevice &d) {
            d.Address = "9";
            d.Baudrate = 1200;
        });
        program().screen.AddErrorLine("an earlier line");

        Search(Ranges(1, 2, 0, 0));

        const std::vector<std::string> requests = Requests(0);
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front(), Identification(1));
        // The last request is step B of the spoilt read: operation 2 for ZNum, 1 for NSensor and
        // NSum, as in AddIdentity.
        EXPECT_EQ(requests.back(), vilosim::request("1;8;" + std::string(cell == std::string("ZNum") ? "2;" : "1;")));
        for (const std::string &request : requests) EXPECT_EQ(request.find(":2;"), std::string::npos) << request;
        const TDevice d = Device();
        EXPECT_FALSE(d.Present);
        EXPECT_EQ(d.Address, "1");   // as the identification found it
        EXPECT_EQ(d.Baudrate, 9600);
        // The earlier error line is gone because the search clears the log, and the failed read
        // adds nothing to it.
        EXPECT_TRUE(view.ErrorLog().empty());
        EXPECT_TRUE(view.DeviceLines().empty());
    }
}

TEST_F(DeviceSearchTest, AFailedIdentityReadGoesOnWithTheNextPort) {
    StartLines({{.name = "COM1", .devices = {Transmitter(1), Transmitter(2)}},
                {.name = "COM2", .devices = {Transmitter(1)}}});
    // Only COM1's transmitter at address 1 has the fault; COM1's transmitter at address 2 is never
    // asked.
    sim().add_fault(0, 0, {.kind = FaultKind::BadChecksum, .command = 8, .cell = SimCell("ZNum")});

    Search(Ranges(1, 2));

    // On COM1, the identification of address 1 is followed by only the spoilt ZNum transaction,
    // after which the search moves to COM2.
    std::vector<Expected> com1 = {{Identification(1)}};
    AddTwoStep(com1, 1, SimCell("ZNum"), "8;2;");
    ExpectRequests(0, com1);
    EXPECT_EQ(Requests(1).at(0), Identification(1));
    const TDevice d = Device();
    EXPECT_TRUE(d.Present);
    EXPECT_EQ(d.ParentPort, "COM2");
    EXPECT_EQ(d.Address, "1");
}

TEST_F(DeviceSearchTest, StopDuringTheFirstPortEndsBeforeTheNextAddress) {
    // Nobody answers on COM1; the transmitter on COM2 would be found if the search went on.
    StartLines({{.name = "COM1", .devices = {}}, {.name = "COM2", .devices = {Transmitter(1)}}});

    // Two ports and five addresses make ten steps, so progress climbs in tens.
    SearchButtonClick(ops(), Ranges(1, 5));
    ASSERT_TRUE(sim().wait_for_log(0, 1, 2s));  // address 1 is being asked
    EXPECT_TRUE(SearchRunning(ops()));
    // A second click while the search is running stops it instead of starting a new one.
    SearchButtonClick(ops(), Ranges(1, 5));  // the button reads "Остановить поиск"
    program().runners.JoinAll();

    EXPECT_EQ(Requests(0), std::vector<std::string>{Identification(1)});
    EXPECT_EQ(Requests(1), std::vector<std::string>{});
    EXPECT_FALSE(Device().Present);
    EXPECT_FALSE(SearchRunning(ops()));
    EXPECT_EQ(view.EventsOf("Search running: "), (std::vector<std::string>{"1", "0"}));
    const std::vector<std::string> progress = view.EventsOf("Progress: ");
    ASSERT_GE(progress.size(), 2u);
    // Progress 10 is shown as address 1 is asked, and 20 before the stop is seen.
    EXPECT_EQ(progress[0], "10");
    EXPECT_EQ(progress[1], "20");  // shown for address 2, which is then not asked
    EXPECT_EQ(progress.back(), "0");
}

TEST_F(DeviceSearchTest, ProgressReachesExactlyHundredAtTheLastAddressOfTheLastPort) {
    // Addresses 5 to 10 on two ports, every one answered at once by a device of another family.
    std::vector<vilosim::DeviceConfig> others;
    // Every device answers with "180", so each address gets exactly one identification and nothing
    // more.
    for (int address = 5; address <= 10; ++address) others.push_back(Transmitter(address, "180"));
    StartLines({{.name = "COM1", .devices = others}, {.name = "COM2", .devices = others}});

    Search(Ranges(5, 10));

    std::vector<std::string> asked;
    for (int address = 5; address <= 10; ++address) asked.push_back(Identification(address));
    EXPECT_EQ(Requests(0), asked);
    EXPECT_EQ(Requests(1), asked);
    std::vector<std::string> progress = view.EventsOf("Progress: ");
    ASSERT_GE(progress.size(), 12u);
    progress.resize(12);
    // Two ports and six addresses make 12 steps, and each value is 100·k/12 rounded down. For
    // example, k=1 gives 8.33, shown as 8, and k=11 gives 91.67, shown as 91.
    EXPECT_EQ(progress, (std::vector<std::string>{"8", "16", "25", "33", "41", "50", "58", "66", "75", "83", "91",
                                                  "100"}));
    // After the search ends, the view's progress is back at zero.
    EXPECT_EQ(view.Progress(), 0);
    EXPECT_TRUE(view.ErrorLog().empty());
}

TEST_F(DeviceSearchTest, SearchAndAddressChangeAreRefusedWhileMeasuring) {
    StartLines({{.name = "COM1", .devices = {Transmitter(1)}}});
    program().device.Update([](TDevice &d) {
        d.Present = true;
        d.ParentPort = "COM1";
        d.Address = "1";
        d.Baudrate = 9600;
    });
    // While measuring, all three calls are turned away before anything reaches the line.
    program().activity.measuring = true;

    SearchButtonClick(ops(), Ranges(1, 1, 0, 0));
    AddressButtonClick(ops(), {.newAddress = "2", .newSpeedIndex = 5});
    WriteAddressAndSpeed(ops(), {.newAddress = "2", .newSpeedIndex = 5});
    program().runners.JoinAll();

    // Both the address button and the direct write refuse with the same warning. The list ends
    // with the event "AddressButton: 1".
    EXPECT_EQ(view.Events(), (std::vector<std::string>{"Warn: Поиск приборов невозможен пока идёт обмен",
                                                       std::string("Warn: ") + kWriteRefused,
                                                       std::string("Warn: ") + kWriteRefused,
                                                       "AddressButton: 1"}));
    EXPECT_FALSE(SearchRunning(ops()));
    EXPECT_EQ(Requests(0), std::vector<std::string>{});
}

TEST_F(DeviceSearchTest, ARateTheLibraryRefusesEndsTheSearchAtOnceWithoutResetAndIsLogged) {
    StartLines({{.name = "COM1", .devices = {Transmitter(1)}}});
    program().device.Update([](TDevice &d) {
        d.ParentPort = "COM1";
        d.Address = "4";
        d.ZNum = "4321";
        d.CountOfAU = "7";
    });
    program().screen.ShowStatus(kEarlierStatus);
    view.ClearEvents();

    // 115200 is turned away before any request is sent, and the device record is not reset to
    // zeros.
    Search({.firstPortIndex = 0, .lastPortIndex = 0, .firstAddress = 1, .lastAddress = 1, .baudRate = 115200});

    EXPECT_EQ(Requests(0), std::vector<std::string>{});
    const TDevice d = Device();
    EXPECT_EQ(d.ZNum, "4321");  // ResetDevice would have made it "0"
    EXPECT_EQ(d.CountOfAU, "7");
    EXPECT_EQ(d.ParentPort, "COM1");
    ExpectInOrder(view.Events(), {"ErrorLog cleared", std::string("Status: ") + kSearching, "Project: Проект изменён",
                                  "DeviceLines: ", "ChangedNote: 0", std::string("Status: ") + kEarlierStatus,
                                  "Search running: 0", "Progress: 0"});
    // The panels are covered once only, by showing the found device, which here has empty device
    // lines.
    EXPECT_EQ(view.EventsOf("Panels covered: ").size(), 1u);  // by ShowFoundDevice only
    EXPECT_EQ(view.ErrorLog(),
              std::vector<std::string>{"Ошибка! Скорость 115200 бод не поддерживается: обмен с прибором невозможен."});
    EXPECT_FALSE(SearchRunning(ops()));
}

class AddressChangeTest : public SearchLine {
protected:
    // The transmitter at address 3 on COM1, known to the record as found, its pressure keyed
    // in; another one shares the line at address 4, and further ones as the test gives them.
    void StartFound(vilosim::DeviceConfig found = Transmitter(3), std::vector<vilosim::DeviceConfig> others = {}) {
        // The found transmitter goes first and the one at 4 second, so sim index (0, 0) is always
        // the transmitter being changed.
        others.insert(others.begin(), {std::move(found), Transmitter(4)});
        StartLines({{.name = "COM1", .devices = others}});
        program().device.Update([](TDevice &d) {
            d.Present = true;
            d.ParentPort = "COM1";
            d.Address = "3";
            d.Baudrate = 9600;
            d.ZNum = "1";
            d.CountOfAU = "8";
            d.Version = "1.0";
            d.PressureSourceFlag = kPressureKeyed;
        });
    }

    void Change(LinkChange change) {
        AddressButtonClick(ops(), change);
        program().runners.JoinAll();
    }

    // The rates the host's port ran at for each request on the line.
    std::vector<int> HostRates() const {
        std::vector<int> rates;
        // One entry per logged request, in log order.
        for (const vilosim::LogEntry &entry : sim().log(0)) rates.push_back(entry.host_baud);
        return rates;
    }
};

TEST_F(AddressChangeTest, TheNewSettingIsCheckedFreeWrittenAndAnsweredAt) {
    StartFound();

    Change({.newAddress = "7", .newSpeedIndex = 6});  // 19200

    // Is address 7 free at 19200? Then the address, the speed at the new address, and the
    // transmitter asked at its new address and rate.
    std::vector<Expected> expected = {{Identification(7)}};
    // The address is written through the old address 3, at the old rate.
    AddTwoStep(expected, 3, SimCell("add"), "4;7;");
    // The speed is written at the new address 7, still at 9600; 6 + 16 = 22.
    AddTwoStep(expected, 7, SimCell("spd"), "4;22;");  // index 6 with the flag 16
    expected.push_back({Identification(7)});
    ExpectRequests(0, expected);
    // 19200 for the free check at address 7, 9600 for the four write requests, then 19200 to
    // confirm the transmitter answers.
    EXPECT_EQ(HostRates(), (std::vector<int>{19200, 9600, 9600, 9600, 9600, 19200}));
    EXPECT_EQ(sim().address(0, 0), 7);
    EXPECT_EQ(sim().baud(0, 0), 19200);

    const TDevice d = Device();
    EXPECT_EQ(d.Address, "7");
    EXPECT_EQ(d.Baudrate, 19200);
    ASSERT_EQ(view.DeviceLines().size(), 8u);
    EXPECT_EQ(view.DeviceLines()[2], "Адрес: 7");
    EXPECT_EQ(view.DeviceLines()[3], "Скорость: 19200");
    EXPECT_EQ(view.Status(), std::string(kWriteSucceeded) + " Прибор отвечает по адресу 7 на скорости 19200 бод.");
    EXPECT_TRUE(view.ErrorLog().empty());
    // Three steps of 30: the check, the address, and the speed; then the reset to 0.
    EXPECT_EQ(view.EventsOf("Progress: "), (std::vector<std::string>{"30", "60", "90", "0"}));
    EXPECT_EQ(view.EventsOf("SearchBaud: "), std::vector<std::string>{"6"});
    EXPECT_EQ(view.EventsOf("AddressButton: "), (std::vector<std::string>{"0", "1"}));
}

TEST_F(AddressChangeTest, ATakenAddressIsRefusedAndNothingIsWritten) {
    struct Case {
        const char *name;
        vilosim::DeviceConfig other;  // on the line besides the transmitter
        int speedIndex;
        std::string warning;
    };
    // A transmitter of this family at address 7 but at 19200. The check at index 6 finds it there,
    // while the one being changed sits at 9600.
    vilosim::DeviceConfig fast = Transmitter(7, "34");
    fast.baud = 19200;
    const std::string ending = ". Адрес и скорость не записаны.";
    for (const Case &c : {Case{"at the new rate", fast, 6,
                               "Адрес 7 на скорости 19200 бод уже занят: там отвечает другой прибор (ответ на опрос: "
                               "\"34\")" + ending},
                          Case{"at the same rate, another family", Transmitter(7, "99"), 5,
                               "Адрес 7 на скорости 9600 бод уже занят: там отвечает другой прибор (ответ на опрос: "
                               "\"99\")" + ending}}) {
        SCOPED_TRACE(c.name);
        StartFound(Transmitter(3), {c.other});
        view.ClearEvents();

        const Outcome outcome = WriteAddressAndSpeed(ops(), {.newAddress = "7", .newSpeedIndex = c.speedIndex});

        EXPECT_EQ(outcome.ending, Ending::SettingTaken);
        EXPECT_FALSE(outcome.Succeeded());
        // Only the free check reaches the line; no write follows a taken address.
        EXPECT_EQ(Requests(0), std::vector<std::string>{Identification(7)});
        EXPECT_EQ(sim().address(0, 0), 3);
        EXPECT_EQ(sim().baud(0, 0), 9600);
        EXPECT_EQ(Device().Address, "3");
        EXPECT_EQ(Device().Baudrate, 9600);
        EXPECT_EQ(view.EventsOf("Warn: "), std::vector<std::string>{c.warning});
        EXPECT_EQ(view.Status(), "Адрес и скорость не записаны: на новом адресе отвечает другой прибор.");
        EXPECT_EQ(view.EventsOf("AddressButton: ").back(), "1");
    }
}

TEST_F(AddressChangeTest, ATransmitterThatKeepsItsRateIsFoundThereAndNoSuccessIsShown) {
    vilosim::DeviceConfig stubborn = Transmitter(3);
    // keeps_rate makes the simulator take the speed write but stay at 9600.
    stubborn.keeps_rate = true;
    StartFound(stubborn);

    const Outcome outcome = WriteAddressAndSpeed(ops(), {.newAddress = "7", .newSpeedIndex = 6});

    EXPECT_EQ(outcome.ending, Ending::Unverified);
    EXPECT_EQ(sim().address(0, 0), 7);
    EXPECT_EQ(sim().baud(0, 0), 9600);
    // Asked at 7 and 19200 in vain, then found at 7 and 9600: the record follows it there.
    const std::vector<std::string> requests = Requests(0);
    // The check, four write requests, the question at 7 and 19200 that goes unanswered, and the
    // question at 7 and 9600 that is answered.
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[5], Identification(7));
    EXPECT_EQ(requests[6], Identification(7));
    EXPECT_EQ(HostRates(), (std::vector<int>{19200, 9600, 9600, 9600, 9600, 19200, 9600}));
    EXPECT_EQ(Device().Address, "7");
    EXPECT_EQ(Device().Baudrate, 9600);
    EXPECT_EQ(view.ErrorLog(),
              std::vector<std::string>{"Прибор не отвечает по новому адресу 7 на скорости 19200 бод. Прибор отвечает по "
                                       "адресу 7 на скорости 9600 бод. Адрес сменился, скорость осталась прежней."});
    EXPECT_EQ(view.Status(), "Адрес и скорость записаны, но прибор не отвечает по новому адресу на новой скорости.");
    // The search rate shown follows the transmitter from index 6 back to index 5, where it
    // answered.
    EXPECT_EQ(view.EventsOf("SearchBaud: "), (std::vector<std::string>{"6", "5"}));
    EXPECT_EQ(view.DeviceLines().at(3), "Скорость: 9600");
}

TEST_F(AddressChangeTest, ATransmitterThatAnswersNowhereIsSaidToBeLost) {
    StartFound();
    // It takes the writes but answers no identification any more.
    sim().add_fault(0, 0, {.kind = FaultKind::NoReply, .command = 0});

    const Outcome outcome = WriteAddressAndSpeed(ops(), {.newAddress = "7", .newSpeedIndex = 6});

    EXPECT_EQ(outcome.ending, Ending::Unverified);
    // 1 + 4 + 4: the transmitter is looked for at four places and answers at none of them.
    EXPECT_EQ(Requests(0).size(), 9u);  // the check, two writes, four places asked
    EXPECT_EQ(view.ErrorLog(),
              std::vector<std::string>{"Прибор не отвечает по новому адресу 7 на скорости 19200 бод, и по прежним "
                                       "(адрес 3, 9600 бод) тоже: проверьте подключение и выполните поиск прибора."});
    EXPECT_NE(view.Status().find("не отвечает"), std::string::npos);
}

TEST_F(AddressChangeTest, WithoutADeviceNothingIsWrittenAndNoSuccessIsShown) {
    StartFound();
    // Present false alone is enough for nothing to reach the line, even though the port and
    // address are still set.
    program().device.Update([](TDevice &d) { d.Present = false; });
    const Outcome outcome = WriteAddressAndSpeed(ops(), {.newAddress = "7", .newSpeedIndex = 5});
    EXPECT_EQ(outcome.ending, Ending::NotFound);
    EXPECT_EQ(view.Status(), "Прибор не найден: адрес и скорость не записаны.");
    EXPECT_TRUE(sim().log(0).empty());
}

TEST_F(AddressChangeTest, AFailedStepIsLoggedWithWhereTheTransmitterAnswersNow) {
    struct Case {
        const char *name;
        const char *cell;          // whose write meets the fault
        FaultKind kind;
        std::size_t requests;      // that reach the line: the check, the writes, the places asked
        const char *address;       // where it answers afterwards, as the record has it
        int baudRate;
        std::string line;
    };
    const std::string checksum = "Ошибка!(-19)  Ошибка контрольной суммы прибора";
    const std::string refused = "Ошибка!(-1003)  Прибор сообщает об ошибке 3: Не существующий номер канала";
    // A write whose answer was spoilt was carried out all the same; one the transmitter
    // refused was not. The record follows the transmitter to where it answers.
    for (const Case &c : {Case{"address", "add", FaultKind::BadChecksum, 1 + 2 + 2, "7", 9600, checksum},
                          Case{"speed", "spd", FaultKind::BadChecksum, 1 + 4 + 1, "7", 19200, checksum},
                          Case{"address refused", "add", FaultKind::DeviceError, 1 + 2 + 4, "3", 9600, refused},
                          Case{"speed refused", "spd", FaultKind::DeviceError, 1 + 4 + 2, "7", 9600, refused}}) {
        SCOPED_TRACE(c.name);
        StartFound();
        // Error 3 is the code the transmitter reports in the DeviceError cases; the BadChecksum
        // cases spoil the answer instead.
        sim().add_fault(0, 0, {.kind = c.kind, .command = 4, .cell = SimCell(c.cell), .error = 3});
        program().screen.ClearErrorLog();  // the address change adds to the log without clearing it
        view.ClearEvents();

        Change({.newAddress = "7", .newSpeedIndex = 6});

        // The count tells how many places were asked before one answered. For speed with a bad
        // checksum, 1 + 4 + 1 means 7 at 19200 answered at once; for a refused speed, the second
        // place, 7 at 9600, answered; for a refused address, the fourth, 3 at 9600.
        EXPECT_EQ(Requests(0).size(), c.requests);
        EXPECT_EQ(Device().Address, c.address);
        EXPECT_EQ(Device().Baudrate, c.baudRate);
        // The simulator and the record must agree on where the transmitter now answers.
        EXPECT_EQ(sim().address(0, 0), std::stoi(c.address));
        EXPECT_EQ(sim().baud(0, 0), c.baudRate);
        // The error line is followed by a line naming the place where the transmitter was found.
        EXPECT_EQ(view.ErrorLog(), (std::vector<std::string>{c.line, "Прибор отвечает по адресу " + std::string(c.address) +
                                                                         " на скорости " + std::to_string(c.baudRate) +
                                                                         " бод."}));
        EXPECT_EQ(view.Status(), kWriteFailed);
        EXPECT_EQ(view.EventsOf("AddressButton: ").back(), "1");
    }
}

TEST_F(AddressChangeTest, ARateTheLibraryRefusesIsNeverWritten) {
    StartFound();

    // Index 7 is refused before the free check, so nothing at all is sent.
    Change({.newAddress = "7", .newSpeedIndex = 7});  // 115200

    EXPECT_EQ(Requests(0), std::vector<std::string>{});
    EXPECT_EQ(sim().address(0, 0), 3);
    EXPECT_EQ(Device().Address, "3");
    EXPECT_EQ(Device().Baudrate, 9600);
    EXPECT_EQ(view.Events(),
              (std::vector<std::string>{"AddressButton: 0",
                                        "Warn: Скорость 115200 бод не поддерживается программой: прибор на ней был "
                                        "бы недоступен. Адрес и скорость не записаны.",
                                        "AddressButton: 1"}));
}

}  // namespace
