// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the settings, the link check and the write cycle against a simulated transmitter
// over a pseudo-terminal: the requests on the line byte for byte, the pauses between them,
// what lands in the record and the cells, and what the user sees.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <bit>
#include <limits>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "comm/ReadSettings.h"
#include "comm/ThreadS.h"
#include "device_line.h"

namespace {

using namespace vilo;
using vilosim::FaultKind;

// Positions in the baud-rate list are passed to WriteButtonClick as the rate to set.
constexpr int kNineSixHundred = 5;   // cmbBaudIptv's position of 9600
constexpr int kFastestListed = 7;    // 115200
constexpr const char *kSucceeded = "Цикл записи успешно завершён.";
constexpr const char *kNoReplyOnCom1 =
    "Прибор не подключён к порту (ошибка приёма данных из порта) COM1";

// The settings a transmitter holds, all different from the simulator's defaults.
vilosim::DeviceSettings ReadableSettings() {
    // Every value differs from the simulator's defaults and from Prefill, so each field shows
    // whether it was read. 0.1 is not exact as a single, which checks the widening to double.
    return {.j1min = -50, .j1max = 30, .j2min = -45, .j2max = 65, .tph1 = 0.1f, .tpb1 = 25, .tph2 = -35,
            .tpb2 = 55, .pgas = 250, .pgas_high = 900, .pgas_low = 50, .gamma = 1.5f, .lcd_mode = 2,
            .jcal1 = 3, .jcal2 = 1, .pressure_keyed = true};
}

// The 16 transactions of the read cycle as they go on the line.
std::vector<std::string> ReadPlanRequests() {
    // Each step is a cell key and the operation text: "8;4;" reads four bytes, "8;1;" one byte,
    // and "3;1;" is the speed cell's operation. AddPair puts the pointer to the cell on the line
    // first, then the operation, so 16 steps make 32 requests.
    const std::vector<std::pair<const char *, const char *>> plan = {
        {"J1min", "8;4;"}, {"J1max", "8;4;"}, {"LCDmode", "8;1;"}, {"J2min", "8;4;"},
        {"J2max", "8;4;"}, {"TpH1", "8;4;"},  {"TpH2", "8;4;"},    {"TpB1", "8;4;"},
        {"TpB2", "8;4;"},  {"Jcal1", "8;1;"}, {"Jcal2", "8;1;"},   {"spd", "3;1;"},
        {"Pgas", "8;4;"},  {"Gamma", "8;4;"}, {"PgasHigh", "8;4;"}, {"PgasLow", "8;4;"},
    };
    std::vector<std::string> requests;
    for (const auto &[cell, operation] : plan) AddPair(requests, CellOf(cell), operation);
    return requests;
}

// 777 is out of every transmitter's range, so a field still holding it was never read. The byte
// fields get in-range values that differ from ReadableSettings.
void Prefill(TDevice &d) {  // old contents that no transmitter holds
    d.J1min = d.J1max = d.J2min = d.J2max = 777;
    d.TpH = d.TpH1 = d.TpB = d.TpB1 = 777;
    d.PH = d.Phigh = d.Plow = d.Gamma = 777;
    d.LCDmode = 1;
    d.Jcal = d.Jcal1 = 2;
    d.PressureSourceFlag = 0;
}

using ReadSettingsTest = DeviceLine;

TEST_F(ReadSettingsTest, ReadsTheSixteenCellsInOrderAndShowsThem) {
    StartLine({.address = 1, .settings = ReadableSettings()});
    Change(Prefill);
    view.ShowChangedNote(true);
    view.ClearEvents();

    // The button starts the read on a runner. Waiting for the first request makes sure it is
    // running when the flag is checked.
    ReadButtonsClick(ops());
    ASSERT_TRUE(sim().wait_for_log(0, 1, 2s));
    EXPECT_TRUE(program().activity.readRunning);  // what the quantity groups' rule looks at meanwhile
    program().runners.JoinAll();
    EXPECT_FALSE(program().activity.readRunning);

    EXPECT_EQ(Requests(32), ReadPlanRequests());
    ExpectPausesBetween(sim().log(0));

    // The record's names are one behind the cells': TpH1's cell fills TpH, TpH2's fills TpH1,
    // TpB1's fills TpB, TpB2's fills TpB1, Jcal1's fills Jcal and Jcal2's fills Jcal1.
    const TDevice d = Device();
    EXPECT_EQ(d.J1min, -50);
    EXPECT_EQ(d.J1max, 30);
    EXPECT_EQ(d.LCDmode, 2);
    EXPECT_EQ(d.J2min, -45);
    EXPECT_EQ(d.J2max, 65);
    EXPECT_EQ(d.TpH, static_cast<double>(0.1f));  // the single's exact value
    EXPECT_EQ(d.TpH1, -35);
    EXPECT_EQ(d.TpB, 25);
    EXPECT_EQ(d.TpB1, 55);
    EXPECT_EQ(d.Jcal, 3);
    EXPECT_EQ(d.Jcal1, 1);
    EXPECT_EQ(d.PressureSourceFlag, kPressureKeyed);  // the cell holds 21: 9600 and the flag
    EXPECT_EQ(d.PH, 250);
    EXPECT_EQ(d.Gamma, 1.5);
    EXPECT_EQ(d.Phigh, 900);
    EXPECT_EQ(d.Plow, 50);

    const ConfigPageValues page = view.ConfigPage();
    // The single 0.1f widened to double and shown with 15 significant digits.
    EXPECT_EQ(page.TpH, "0.100000001490116");
    // The page shows the gas pressure divided by 1000: 250 becomes "0.25".
    EXPECT_EQ(page.GasPressure, "0.25");
    EXPECT_EQ(page.DisplayMode, 2);
    EXPECT_EQ(page.Channel1Quantity, 3);
    EXPECT_EQ(page.Channel2Quantity, 1);
    EXPECT_EQ(page.PressureSource, 0);  // 'Клавиатура'

    EXPECT_EQ(view.EventsOf("Progress: "), (std::vector<std::string>{"0", "5", "10", "15", "20", "25", "30", "35",
                                                                     "40", "45", "50", "55", "58", "60", "100",
                                                                     "0", "0"}));
    EXPECT_EQ(view.EventsOf("Status: "), (std::vector<std::string>{"Идёт чтение настроек прибора", ""}));
    // The buttons are disabled for the read and enabled again as the very last event.
    EXPECT_EQ(view.EventsOf("ReadButtons: "), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(view.Events().back(), "ReadButtons: 1");
    EXPECT_TRUE(view.ErrorLog().empty());
    // A read marks the project changed and hides the changed note.
    EXPECT_TRUE(view.ProjectChanged());
    EXPECT_FALSE(view.ChangedNoteShown());
}

// The TpH2 cell's four-byte read gets no reply. The read stops at step 7, so that field and every
// later one keep 777, and the timeout is logged once.
TEST_F(ReadSettingsTest, ATimeoutAtStepSevenKeepsTheLaterFieldsAndLogsOneLine) {
    StartLine({.address = 1, .settings = ReadableSettings()});
    sim().add_fault(0, 0, {.kind = FaultKind::NoReply, .command = 8, .cell = CellOf("TpH2")});
    Change(Prefill);

    ReadSettingsJob(ops());

    std::vector<std::string> expected = ReadPlanRequests();
    expected.resize(14);  // steps 1 to 6, and step 7's pointer and read
    EXPECT_EQ(Requests(14), expected);
    // The last request on the line is the unanswered read.
    EXPECT_FALSE(sim().log(0).back().answered());

    const TDevice d = Device();
    EXPECT_EQ(d.J1min, -50);
    EXPECT_EQ(d.J1max, 30);
    EXPECT_EQ(d.LCDmode, 2);
    EXPECT_EQ(d.J2min, -45);
    EXPECT_EQ(d.J2max, 65);
    EXPECT_EQ(d.TpH, static_cast<double>(0.1f));
    // TpH1, filled from the TpH2 cell, is the first field kept, then every field read after it.
    for (const double kept : {d.TpH1, d.TpB, d.TpB1, d.PH, d.Gamma, d.Phigh, d.Plow}) EXPECT_EQ(kept, 777);
    EXPECT_EQ(d.Jcal, 2);
    EXPECT_EQ(d.Jcal1, 2);
    EXPECT_EQ(d.PressureSourceFlag, 0);

    // The line names the error code (-14 for no reply), the port and the message.
    EXPECT_EQ(view.ErrorLog(), std::vector<std::string>{"Ошибка!(-14) Порт COM1 " + std::string(kNoReplyOnCom1)});
    EXPECT_EQ(view.ConfigPage().TpH1, "777");  // the page shows what the record holds
    EXPECT_TRUE(view.ProjectChanged());
    EXPECT_EQ(view.Progress(), 0);
}

// With no command given, the fault catches any request to the display-mode cell, starting with its
// pointer. The read goes on past that cell and sets the mode to 0.
TEST_F(ReadSettingsTest, ADeviceIgnoringTheDisplayModeCellStillGivesEveryOtherValue) {
    StartLine({.address = 1, .settings = ReadableSettings()});
    sim().add_fault(0, 0, {.kind = FaultKind::NoReply, .cell = CellOf("LCDmode")});
    Change(Prefill);

    ReadSettingsJob(ops());

    std::vector<std::string> expected = ReadPlanRequests();
    expected.erase(expected.begin() + 5);  // the pointer to the display-mode cell got no answer
    // 31 requests, because the read goes on past the display-mode cell without sending its read.
    EXPECT_EQ(Requests(31), expected);

    const TDevice d = Device();
    EXPECT_EQ(d.LCDmode, 0);
    EXPECT_EQ(d.J1max, 30);
    EXPECT_EQ(d.J2min, -45);
    EXPECT_EQ(d.Jcal1, 1);
    EXPECT_EQ(d.Plow, 50);  // the last cell
    EXPECT_EQ(view.ConfigPage().DisplayMode, 0);  // 'ПЕРВЫЙ КАНАЛ'
    // This failure is not written to the error log.
    EXPECT_TRUE(view.ErrorLog().empty());
}

// The display-mode cell's pointer answers late, after the read has gone on without it: that
// answer is never taken for a later one, and every later cell gets its own value.
TEST_F(ReadSettingsTest, ALateAnswerNeverShiftsTheLaterCells) {
    StartLine({.address = 1, .settings = ReadableSettings()});
    // A single pointer reply to the display-mode cell arrives late enough that the read has moved
    // on. Any later cell that took this reply as its own would get a shifted value.
    sim().add_fault(0, 0, {.kind = FaultKind::Delay, .command = 2, .cell = CellOf("LCDmode"), .times = 1, .delay = 520ms});
    Change(Prefill);

    // A default Outcome is a success, so the late reply ends nothing.
    EXPECT_EQ(ReadDeviceSettings(ops()), Outcome{});

    const TDevice d = Device();
    EXPECT_EQ(d.LCDmode, 0);  // as for any failure of that cell
    EXPECT_EQ(d.J2min, -45);
    EXPECT_EQ(d.J2max, 65);
    EXPECT_EQ(d.TpH1, -35);
    EXPECT_EQ(d.Jcal1, 1);
    EXPECT_EQ(d.PressureSourceFlag, kPressureKeyed);
    EXPECT_EQ(d.Plow, 50);
    EXPECT_TRUE(view.ErrorLog().empty());
}

// A transmitter that refuses a read ("$N") gives no value: the read stops at that cell with
// the transmitter's error in the log, as for any failed step; only the display mode, whose
// failure the read goes on past, is taken as the first channel.
TEST_F(ReadSettingsTest, ARefusedReadNeverBecomesAValue) {
    struct Case {
        const char *name;
        vilosim::Fault fault;
        bool goesOn;
    };
    // Error 3 on a float read, on a pointer, on the speed cell (any cell with command 3) and on
    // the display-mode read. Only the last lets the read go on.
    const std::vector<Case> cases = {
        {"float cell", {.kind = FaultKind::DeviceError, .command = 8, .cell = CellOf("TpH2"), .error = 3}, false},
        {"pointer", {.kind = FaultKind::DeviceError, .command = 2, .cell = CellOf("TpH2"), .error = 3}, false},
        {"speed cell", {.kind = FaultKind::DeviceError, .command = 3, .error = 3}, false},
        {"display mode", {.kind = FaultKind::DeviceError, .command = 8, .cell = CellOf("LCDmode"), .error = 3}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new simulator and its own fault. The program and its record stay, hence
        // Prefill and the cleared error log.
        StartLine({.address = 1, .settings = ReadableSettings()});
        sim().add_fault(0, 0, c.fault);
        Change(Prefill);
        program().screen.ClearErrorLog();

        const Outcome outcome = ReadDeviceSettings(ops());

        const TDevice d = Device();
        EXPECT_EQ(d.LCDmode, c.goesOn ? 0 : 2);
        EXPECT_EQ(d.TpH, static_cast<double>(0.1f));  // read before
        EXPECT_EQ(d.Plow, c.goesOn ? 50 : 777);        // the last cell
        if (c.goesOn) {
            EXPECT_EQ(outcome, Outcome{});
            EXPECT_TRUE(view.ErrorLog().empty());
        } else {
            // A device error gives -1003, and the log quotes the transmitter's error number with
            // its text.
            EXPECT_EQ(outcome, Outcome::Failure(-1003));
            EXPECT_EQ(view.ErrorLog(), std::vector<std::string>{"Ошибка!(-1003) Порт COM1 Прибор сообщает об ошибке 3: "
                                                                "Не существующий номер канала"});
        }
    }
}

TEST_F(ReadSettingsTest, DecodesTheByteCells) {
    struct Case {
        const char *name;
        vilosim::DeviceSettings settings;
        std::optional<vilosim::Fault> fault;
        std::uint8_t flagBefore;
        std::uint8_t flag;        // PressureSourceFlag read
        int source;               // RadioGroup2's item
        std::uint16_t lcdMode;
        std::uint8_t jcal, jcal1;
    };
    const std::vector<Case> cases = {
        // Speed cell 21, a display mode outside the list (shown as the first channel), a
        // quantity cell whose two hex digits are no decimal number (stored as 0).
        {"keyed", {.lcd_mode = 7, .jcal1 = 0x0b, .jcal2 = 4, .pressure_keyed = true}, {}, 0, kPressureKeyed, 0, 7, 0, 4},
        {"measured", {.lcd_mode = 1, .jcal1 = 2, .jcal2 = 3, .pressure_keyed = false}, {}, kPressureKeyed, 0, 1, 1, 2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartLine({.address = 1, .settings = c.settings});
        if (c.fault) sim().add_fault(0, 0, *c.fault);
        // The flag starts opposite to the device's, so the read has to overwrite it either way.
        Change([&](TDevice &d) { d.PressureSourceFlag = c.flagBefore; });

        ReadSettingsJob(ops());

        const TDevice d = Device();
        EXPECT_EQ(d.PressureSourceFlag, c.flag);
        EXPECT_EQ(d.LCDmode, c.lcdMode);
        // The quantity cell's two hex digits are read as a decimal number. 0x03 gives 3 and 0x04
        // gives 4, while 0x0b has the digit b and gives 0.
        EXPECT_EQ(d.Jcal, c.jcal);
        EXPECT_EQ(d.Jcal1, c.jcal1);
        const ConfigPageValues page = view.ConfigPage();
        EXPECT_EQ(page.PressureSource, c.source);
        // The page shows a mode up to 2 as it is and anything else as 0. The record keeps 7; the
        // page shows 0.
        EXPECT_EQ(page.DisplayMode, c.lcdMode <= 2 ? c.lcdMode : 0);
        EXPECT_EQ(Requests(32).size(), 32u);  // the plan ran to its end
        EXPECT_TRUE(view.ErrorLog().empty());
    }
}

TEST_F(ReadSettingsTest, NothingIsReadWithoutAFoundDeviceOrAnAcceptedRateAndAddress) {
    struct Case {
        const char *name;
        bool present;
        std::int32_t baud;
        const char *address;
        std::vector<std::string> log;
    };
    // 75136 has the same low 16 bits as 9600, so it must be refused rather than cut to a byte
    // pair. A CR in the address is shown as <0D>, and 256 is one past the byte range.
    const std::vector<Case> cases = {
        {"not found", false, 9600, "1", {}},
        {"rate refused", true, 115200, "1", {"Ошибка! Скорость 115200 бод не поддерживается: обмен с прибором невозможен."}},
        {"rate beyond 16 bits", true, 75136, "1",  // 9600 + 65536
         {"Ошибка! Скорость 75136 бод не поддерживается: обмен с прибором невозможен."}},
        {"address with a CR", true, 9600, "1\r5",
         {"Ошибка! Адрес прибора \"1<0D>5\" не номер от 0 до 255: обмен с прибором невозможен."}},
        {"address beyond 255", true, 9600, "256",
         {"Ошибка! Адрес прибора \"256\" не номер от 0 до 255: обмен с прибором невозможен."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The default line with its default device. Nothing may reach it in these cases.
        StartLine();
        Change([&](TDevice &d) {
            Prefill(d);
            d.Present = c.present;
            d.Baudrate = c.baud;
            d.Address = c.address;
        });
        view.ClearEvents();

        const Outcome outcome = ReadDeviceSettings(ops());

        // Progress is reset and the status set before the checks refuse. The project is still
        // marked changed at the end.
        std::vector<std::string> events = {"Progress: 0", "Status: Идёт чтение настроек прибора"};
        for (const std::string &line : c.log) events.push_back("ErrorLog: " + line);
        events.insert(events.end(), {"Progress: 0", "Project: Проект изменён"});
        EXPECT_EQ(view.Events(), events);
        // A device that was not found ends NotFound without a log line; the other refusals end
        // Failed.
        EXPECT_EQ(outcome.ending, c.present ? Ending::Failed : Ending::NotFound);
        EXPECT_TRUE(Requests().empty());
        EXPECT_EQ(Device().TpH, 777);
    }
}

TEST_F(ReadSettingsTest, OperationsAreRefusedWhileMeasuring) {
    StartLine();
    // Set directly, as if a measurement were running, so no line traffic starts.
    program().activity.measuring = true;
    const std::string refusal = "Чтение параметров невозможно пока идёт обмен с прибором.";
    view.ClearEvents();

    ReadDeviceSettings(ops());
    EXPECT_EQ(view.Events(), std::vector<std::string>{"ErrorLog: " + refusal});  // nothing else changes

    view.ClearEvents();
    // The button refuses twice, so the refusal is logged twice, and it refills the page once from
    // the unchanged record.
    ReadButtonsClick(ops());
    program().runners.JoinAll();
    EXPECT_EQ(view.ErrorLog(), (std::vector<std::string>{refusal, refusal}));
    EXPECT_EQ(view.EventsOf("ConfigPage: ").size(), 1u);  // refilled from the record as it was
    EXPECT_EQ(view.EventsOf("ReadButtons: "), (std::vector<std::string>{"0", "1"}));

    view.ClearEvents();
    // The link check only notifies and the write only warns. Neither asks a question or sends
    // anything.
    CheckLink(ops());
    WriteButtonClick(ops(), kNineSixHundred);
    program().runners.JoinAll();
    EXPECT_EQ(view.Events(), (std::vector<std::string>{"Notify: Проверка связи невозмжна, идёт обмен с прибором!",
                                                       "Warn: Запись параметров невозможна пока идёт обмен с прибором."}));
    EXPECT_TRUE(Requests().empty());
}

TEST_F(ReadSettingsTest, CheckLinkTellsWhetherATransmitterAnswers) {
    const std::string found = "Прибор на связи.";
    const std::string notFound =
        "Прибор с такими параметрами не найден.\nПроверьте подключение и выполните поиск прибора.";
    struct Case {
        const char *identification;
        const char *address;  // of the record
        std::string message;
    };
    // Identifications 18 and 34 count as the transmitter and 19 does not. Address 2 in the record
    // misses the device at 1.
    for (const Case &c : {Case{"18", "1", found}, Case{"34", "1", found}, Case{"19", "1", notFound},
                          Case{"18", "2", notFound}}) {
        SCOPED_TRACE(std::string(c.identification) + " at " + c.address);
        StartLine({.address = 1, .identification = c.identification});
        Change([&](TDevice &d) { d.Address = c.address; });
        view.ClearEvents();

        CheckLink(ops());

        EXPECT_EQ(view.EventsOf("Notify: "), std::vector<std::string>{c.message});
        // A single request: the record's address followed by operation 0.
        EXPECT_EQ(Requests(1), std::vector<std::string>{vilosim::request(std::string(c.address) + ";0;", true)});
    }
}

// ---- The write cycle

// What the record holds for the write cycle.
void Edited(TDevice &d) {
    d.PH = 100;
    d.CountOfAU = "16";
    d.Phigh = 900.5;
    d.Plow = -2.25;
    d.TpH = 0.1;
    d.TpH1 = -35;
    d.TpB = 25;
    // 1e30 is large but still fits a single, so it is written like any other value.
    d.TpB1 = 1e30;
    d.PressureSourceFlag = kPressureKeyed;
    d.Jcal = 3;
    d.Jcal1 = 1;
    d.LCDmode = 2;
    d.J1min = d.J1max = d.J2min = d.J2max = d.Gamma = 5;  // never written
}

// How the speed cell's step appears on the line: the pointer and the write, the pointer alone when
// the device ignores the cell, or nothing when the rate is refused.
enum class SpeedOnLine { Pair, PointerOnly, None };

// The 33 transactions of the write cycle for the record Edited gives, speed code 21.
std::vector<std::string> WritePlanRequests(SpeedOnLine speed = SpeedOnLine::Pair) {
    std::vector<std::string> requests;
    const auto floatCells = [&](const char *key, float value) {
        // 100.0f is 0x42C80000, so its bytes go lowest first as 0, 0, 200, 66.
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            AddPair(requests, CellOf(key) + i,
                                "4;" + std::to_string((bits >> (8 * i)) & 0xFF) + ";");
    };
    const auto byteCell = [&](const char *key, int value) {
        AddPair(requests, CellOf(key), "4;" + std::to_string(value) + ";");
    };
    floatCells("Pgas", 100.0f);
    byteCell("NSum", 16);
    floatCells("PgasHigh", 900.5f);
    floatCells("PgasLow", -2.25f);
    floatCells("TpH1", 0.1f);
    floatCells("TpH2", -35.0f);
    floatCells("TpB1", 25.0f);
    floatCells("TpB2", 1e30f);
    if (speed != SpeedOnLine::None) byteCell("spd", 21);
    // Drops the speed write so that only its pointer remains.
    if (speed == SpeedOnLine::PointerOnly) requests.pop_back();
    byteCell("Jcal1", 3);
    byteCell("Jcal2", 1);
    byteCell("LCDmode", 2);
    return requests;
}

// Rebuilds a single from four cells, the cell at first + 3 giving the highest byte.
float SingleAt(const std::array<std::uint8_t, 256> &cells, int first) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = bits << 8 | cells[static_cast<std::size_t>(first + i)];
    return std::bit_cast<float>(bits);
}

// Each test starts from the Edited record with a status and the changed note shown, so it can
// check that the status comes back and whether the note is hidden.
class WriteParametersTest : public DeviceLine {
protected:
    void SetUp() override {
        DeviceLine::SetUp();
        Change(Edited);
        program().screen.ShowStatus("Найден прибор ВИЛО");
        view.ShowChangedNote(true);
    }

    // Joining the runners waits until the cycle and its closing updates are done.
    void Write(int baudIndex = kNineSixHundred) {
        WriteButtonClick(ops(), baudIndex);
        program().runners.JoinAll();
    }
};

TEST_F(WriteParametersTest, WritesTheTwelveSettingsInOrder) {
    StartLine();
    view.ClearEvents();

    Write();

    EXPECT_EQ(Requests(66), WritePlanRequests());
    ExpectPausesBetween(sim().log(0));

    const auto cells = sim().cells(0, 0);
    const int pgas = CellOf("Pgas");
    // 100.0f written lowest byte first.
    EXPECT_EQ((std::vector<int>{cells[pgas], cells[pgas + 1], cells[pgas + 2], cells[pgas + 3]}),
              (std::vector<int>{0, 0, 200, 66}));
    EXPECT_EQ(cells[CellOf("NSum")], 16);
    EXPECT_EQ(cells[CellOf("spd")], 21);  // 9600 with the pressure keyed in
    EXPECT_EQ(cells[CellOf("Jcal1")], 3);
    EXPECT_EQ(cells[CellOf("Jcal2")], 1);
    EXPECT_EQ(cells[CellOf("LCDmode")], 2);
    EXPECT_EQ(SingleAt(cells, CellOf("TpH1")), 0.1f);
    EXPECT_EQ(SingleAt(cells, CellOf("J1min")), -60.0f);  // the simulator's own, untouched

    // With no answer queued the confirmation is answered Yes. Ten progress steps run up to 100,
    // and the changed note is hidden before the success line.
    const std::vector<std::string> expected = {
        "Ask: Вы действительно хотите записать коэффициенты в прибор(ы)? -> Yes",
        "WriteButton: 0",
        "ErrorLog cleared",
        "Status: Идёт запись параметров в прибор",
        "Progress: 10", "Progress: 20", "Progress: 30", "Progress: 40", "Progress: 50", "Progress: 60",
        "Progress: 70", "Progress: 80", "Progress: 90", "Progress: 100",
        "ChangedNote: 0",
        std::string("ErrorLog: ") + kSucceeded,
        "WriteButton: 1",
        "Progress: 0",
        "Status: Найден прибор ВИЛО",
    };
    EXPECT_EQ(view.Events(), expected);
}

TEST_F(WriteParametersTest, ARefusedThirdStepEndsTheCycleWithOneErrorLine) {
    StartLine();
    sim().add_fault(0, 0, {.kind = FaultKind::NoReply, .command = 4, .cell = CellOf("PgasHigh")});
    const auto before = sim().cells(0, 0);

    Write();

    std::vector<std::string> expected = WritePlanRequests();
    expected.resize(12);  // PH, CountOfAU, then the first byte of Phigh unanswered
    EXPECT_EQ(Requests(12), expected);

    const auto cells = sim().cells(0, 0);
    EXPECT_EQ(SingleAt(cells, CellOf("Pgas")), 100.0f);
    EXPECT_EQ(cells[CellOf("NSum")], 16);
    // The unanswered first byte leaves all four of PgasHigh's cells and every later cell as they
    // were.
    for (int cell = CellOf("PgasHigh"); cell < CellOf("PgasHigh") + 4; ++cell) EXPECT_EQ(cells[cell], before[cell]);
    EXPECT_EQ(cells[CellOf("LCDmode")], before[CellOf("LCDmode")]);

    EXPECT_EQ(view.ErrorLog(), std::vector<std::string>{"Ошибка!(-14) COM1 " + std::string(kNoReplyOnCom1)});
    // Two settings were written before the failure, then progress is reset.
    EXPECT_EQ(view.EventsOf("Progress: "), (std::vector<std::string>{"10", "20", "0"}));
    // A failed cycle leaves the changed note shown.
    EXPECT_TRUE(view.ChangedNoteShown());
    EXPECT_EQ(view.EventsOf("WriteButton: ").back(), "1");
    EXPECT_EQ(view.Status(), "Найден прибор ВИЛО");
}

TEST_F(WriteParametersTest, TheSpeedCellNeverStopsTheCycle) {
    struct Case {
        const char *name;
        bool deviceIgnoresIt;
        int baudIndex;
        SpeedOnLine speed;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"device ignores it", true, kNineSixHundred, SpeedOnLine::PointerOnly, {kSucceeded}},
        // 115200 is in the list but no port of this program can run at it: the cell keeps
        // its rate and the log says why.
        {"rate the library refuses", false, kFastestListed, SpeedOnLine::None,
         {"Скорость 115200 бод не поддерживается: ячейка скорости не записана.", kSucceeded}},
    };
    // Neither case stops the cycle. Both run to the display mode with the same eleven progress
    // events as a full cycle, and the note is hidden.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartLine();
        if (c.deviceIgnoresIt) sim().add_fault(0, 0, {.kind = FaultKind::NoReply, .cell = CellOf("spd")});
        const std::uint8_t speedCell = sim().cells(0, 0)[CellOf("spd")];
        view.ClearEvents();

        Write(c.baudIndex);

        const std::vector<std::string> expected = WritePlanRequests(c.speed);
        EXPECT_EQ(Requests(expected.size()), expected);
        EXPECT_EQ(view.ErrorLog(), c.log);
        const auto cells = sim().cells(0, 0);
        // In both cases the speed cell and the line's rate keep their earlier values.
        EXPECT_EQ(cells[CellOf("spd")], speedCell);
        EXPECT_EQ(cells[CellOf("LCDmode")], 2);  // the steps after it ran
        EXPECT_EQ(sim().baud(0, 0), 9600);
        EXPECT_EQ(view.EventsOf("Progress: ").size(), 11u);
        EXPECT_FALSE(view.ChangedNoteShown());
    }
}

// Nothing that is not a number 0 .. 255 (or a finite single) goes on the line: the whole
// plan is checked before a byte is sent, and the log names the key.
TEST_F(WriteParametersTest, ValuesAndCellsAreCheckedBeforeAByteIsSent) {
    struct Case {
        const char *name;
        std::function<void(TDevice &, MemoryMap &)> spoil;
        std::string line;
        Ending ending = Ending::Failed;
    };
    const std::string interrupted = ": цикл записи прерван.";
    const std::vector<Case> cases = {
        {"map cell text", [](TDevice &, MemoryMap &m) { m.Map["PgasHigh"] = "x68"; },
         "Ошибка! Ячейка PgasHigh карты памяти задана текстом \"x68\", а не номером от 0 до 255" + interrupted},
        {"one-byte map cell", [](TDevice &, MemoryMap &m) { m.Map["LCDmode"] = "-1"; },
         "Ошибка! Ячейка LCDmode карты памяти задана текстом \"-1\", а не номером от 0 до 255" + interrupted},
        {"address with a CR", [](TDevice &d, MemoryMap &) { d.Address = "1\r5"; },
         "Ошибка! Адрес прибора \"1<0D>5\" не номер от 0 до 255: обмен с прибором невозможен."},
        {"averaging count with a CR", [](TDevice &d, MemoryMap &) { d.CountOfAU = "1\r6"; },
         "Ошибка! Значение CountOfAU = \"1<0D>6\" не число от 0 до 255" + interrupted},
        {"averaging count beyond a byte", [](TDevice &d, MemoryMap &) { d.CountOfAU = "300"; },
         "Ошибка! Значение CountOfAU = \"300\" не число от 0 до 255" + interrupted},
        {"display mode beyond a byte", [](TDevice &d, MemoryMap &) { d.LCDmode = 300; },
         "Ошибка! Значение LCDmode = \"300\" не число от 0 до 255" + interrupted},
        {"real beyond a single", [](TDevice &d, MemoryMap &) { d.TpB1 = 1e300; },
         "Ошибка! Значение TpB1 = 1E300 не число одинарной точности" + interrupted},
        {"real not a number", [](TDevice &d, MemoryMap &) { d.PH = std::numeric_limits<double>::quiet_NaN(); },
         "Ошибка! Значение PH = NAN не число одинарной точности" + interrupted},
        {"no device", [](TDevice &d, MemoryMap &) { d.Present = false; },
         "Ошибка! Прибор не найден: параметры в прибор не записаны.", Ending::NotFound},
        {"rate the library refuses", [](TDevice &d, MemoryMap &) { d.Baudrate = 115200; },
         "Ошибка! Скорость 115200 бод не поддерживается: обмен с прибором невозможен."},
    };
    // The cases change program().map, so each one starts again from the shipped copy.
    const MemoryMap shipped = program().map;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartLine();
        program().map = shipped;
        // StartLine replaces only the simulator and the record persists, so every case first
        // restores a found device at 1 and 9600 before spoiling one value.
        Change([&](TDevice &d) {
            d.Present = true;
            d.Address = "1";
            d.Baudrate = 9600;
            Edited(d);
            c.spoil(d, program().map);
        });
        view.ClearEvents();

        Outcome outcome;
        WriteButtonClick(ops(), kNineSixHundred, [&](const Outcome &end) { outcome = end; });
        program().runners.JoinAll();

        // A missing device ends NotFound and every other case ends Failed. Each logs its one line
        // with nothing sent.
        EXPECT_EQ(outcome.ending, c.ending);
        EXPECT_EQ(view.ErrorLog(), std::vector<std::string>{c.line});
        EXPECT_EQ(view.EventsOf("WriteButton: "), (std::vector<std::string>{"0", "1"}));
        EXPECT_EQ(view.Progress(), 0);
        EXPECT_EQ(view.Status(), "Найден прибор ВИЛО");
        EXPECT_TRUE(Requests().empty());
    }
}

// After No, the question is the only event. The refused rate below then logs one line and restores
// the status.
TEST_F(WriteParametersTest, NothingIsSentWhenTheUserSaysNoOrTheRateIsRefused) {
    StartLine();
    view.QueueAnswers({false});
    view.ClearEvents();
    Write();
    EXPECT_EQ(view.Events(), std::vector<std::string>{
                                 "Ask: Вы действительно хотите записать коэффициенты в прибор(ы)? -> No"});

    // A rate the library refuses: its line, and the status as it was.
    Change([](TDevice &d) { d.Baudrate = 115200; });
    view.ClearEvents();
    Write();
    EXPECT_EQ(view.ErrorLog().size(), 1u);
    EXPECT_EQ(view.EventsOf("WriteButton: "), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(view.Status(), "Найден прибор ВИЛО");
    EXPECT_TRUE(Requests().empty());
}

}  // namespace
