// SPDX-License-Identifier: GPL-3.0-or-later
// Every device operation against every fault the line can show, injected by the simulated
// transmitter at the operation's first exchange: how the operation ends, the error-log line
// it leaves, that its port was closed and can be opened and used again, and, for the writes,
// what the transmitter's cells hold afterwards. Nothing that failed ends as a success.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "comm/DeviceSearch.h"
#include "comm/ReadSettings.h"
#include "comm/ThreadS.h"
#include "device_line.h"

namespace {

using namespace vilo;
using vilosim::FaultKind;

enum class Op { Check, Search, Read, Write, SetLink, Poll };

struct LineFault {
    const char *name;
    std::optional<FaultKind> kind;  // none: the transmitter runs at another rate
    std::int32_t code;              // of the step that meets it; EX_OK: the answer still counts
};

constexpr std::int32_t kRefused = -1003;  // "$3"

const std::array<LineFault, 9> kFaults = {{
    {"NoReply", FaultKind::NoReply, EX_ERR_READ_TIMEOUT},
    {"BadChecksum", FaultKind::BadChecksum, EX_ERR_CHECKSUM},
    {"OtherAddress", FaultKind::WrongAddress, EX_ERR_ADDRESS},
    {"DeviceError", FaultKind::DeviceError, kRefused},
    {"Garbage", FaultKind::Garbage, EX_OK},
    {"Trickle", FaultKind::Trickle, EX_OK},
    {"Oversize", FaultKind::Oversize, EX_ERR_READ_TIMEOUT},
    {"HangUp", FaultKind::HangUp, EX_ERR_READ},
    {"WrongRate", std::nullopt, EX_ERR_READ_TIMEOUT},
}};

const char *OpName(Op op) {
    switch (op) {
    case Op::Check: return "Check";
    case Op::Search: return "Search";
    case Op::Read: return "Read";
    case Op::Write: return "Write";
    case Op::SetLink: return "SetLink";
    case Op::Poll: return "Poll";
    }
    return "";
}

// The request of the operation that meets the fault: its first exchange with the transmitter.
vilosim::Fault FaultAtFirstExchange(Op op, FaultKind kind) {
    vilosim::Fault fault{.kind = kind, .times = 1, .error = 3, .address = 9, .pause = 2ms, .length = 300, .bytes = 4};
    switch (op) {
    case Op::Check:
    case Op::Search: fault.command = 0; break;
    case Op::Read: fault.command = 8, fault.cell = CellOf("J1min"); break;
    case Op::Write: fault.command = 4, fault.cell = CellOf("Pgas"); break;
    case Op::SetLink: fault.command = 4, fault.cell = CellOf("add"); break;
    case Op::Poll: fault.command = 1; break;
    }
    return fault;
}

class FaultMatrixTest : public DeviceLine, public testing::WithParamInterface<std::tuple<Op, LineFault>> {
protected:
    Op op() const { return std::get<0>(GetParam()); }
    const LineFault &fault() const { return std::get<1>(GetParam()); }
    bool Fails() const { return fault().code != EX_OK; }

    void SetUp() override {
        DeviceLine::SetUp();
        StartLine({.address = 1, .baud = fault().kind ? 9600 : 19200});
        if (fault().kind) sim().add_fault(0, 0, FaultAtFirstExchange(op(), *fault().kind));
        Change([](TDevice &d) {
            d.PH = 100;
            d.CountOfAU = "16";
            d.LCDmode = 2;
        });
        cellsBefore_ = sim().cells(0, 0);
        view.ClearEvents();
    }

    // Runs the operation; how it ended, the poll's as its first pass's status.
    Outcome Run() {
        switch (op()) {
        case Op::Check: return CheckLink(ops());
        case Op::Search:
            return SearchDevice(ops(), {.firstPortIndex = 0, .lastPortIndex = 0, .firstAddress = 1, .lastAddress = 1});
        case Op::Read: return ReadDeviceSettings(ops());
        case Op::Write: return WriteParameters(ops(), kBaudNineSixHundred);
        case Op::SetLink: return WriteAddressAndSpeed(ops(), {.newAddress = "7", .newSpeedIndex = kBaudNineSixHundred});
        case Op::Poll: return Poll();
        }
        return {};
    }

    // Two passes, or until the run ends by itself; the first pass's status.
    Outcome Poll() {
        std::vector<PassReport> reports;
        program().measurement.OnPass([&](const PassReport &report) {
            reports.push_back(report);
            if (reports.size() == 2) program().measurement.RequestStop();
        });
        EXPECT_TRUE(program().measurement.Start({}));
        program().measurement.Wait();
        if (reports.empty()) return {Ending::Stopped};
        if (fault().kind && fault().kind != FaultKind::HangUp) {
            EXPECT_EQ(reports.size(), 2u);
            EXPECT_TRUE(reports.back().complete);  // the pass after the fault is whole
        }
        return Outcome::Of(reports.front().status);
    }

    // The log line the operation leaves for the fault's code; none for the search and the
    // link check, which report only whether a transmitter answered.
    std::optional<std::string> ExpectedLine() const {
        if (op() == Op::Check || op() == Op::Search) return std::nullopt;
        if (!Fails()) return op() == Op::Write ? std::optional<std::string>("Цикл записи успешно завершён.") : std::nullopt;
        const std::int32_t code = op() == Op::Poll && fault().code == kRefused ? EX_ERR_DEVICE : fault().code;
        switch (op()) {
        case Op::Write: return ErrorLogLine(code, "COM1", LineForm::Port);
        case Op::SetLink: return ErrorLogLine(code, "COM1", LineForm::NoPort);
        default: return ErrorLogLine(code, "COM1", LineForm::PortWord);
        }
    }

    static constexpr int kBaudNineSixHundred = 5;
    std::array<std::uint8_t, 256> cellsBefore_{};
};

TEST_P(FaultMatrixTest, EndsAsTheLineAnsweredAndLeavesThePortUsable) {
    const Outcome outcome = Run();

    // How it ended.
    if (op() == Op::Check || op() == Op::Search) {
        EXPECT_EQ(outcome.ending, Fails() ? Ending::NotFound : Ending::Done);
    } else if (op() == Op::Poll) {
        EXPECT_EQ(outcome.code, fault().code == kRefused ? EX_ERR_DEVICE : fault().code);
    } else {
        EXPECT_EQ(outcome, Outcome::Of(fault().code));
    }

    // What the log says.
    const std::vector<std::string> log = view.ErrorLog();
    if (const auto line = ExpectedLine()) {
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), *line);
        if (op() == Op::SetLink && Fails()) {
            // And where the transmitter answers now, or that it answers nowhere; a line that
            // hung up lets nothing more be asked.
            const std::size_t lines = fault().kind == FaultKind::HangUp ? 1 : 2;
            ASSERT_EQ(log.size(), lines);
            if (lines == 2) {
                EXPECT_EQ(log[1].rfind("Прибор ", 0), 0u) << log[1];
            }
        } else if (op() != Op::Poll) {
            EXPECT_EQ(log.size(), 1u);
        }
    } else {
        EXPECT_TRUE(log.empty()) << log.front();
    }
    if (fault().code == kRefused && op() != Op::Poll && ExpectedLine()) {
        EXPECT_NE(log.front().find("Прибор сообщает об ошибке 3: Не существующий номер канала"), std::string::npos);
    }

    // What the transmitter holds: a failed write stopped at the step that failed.
    const auto cells = sim().cells(0, 0);
    if (op() == Op::Write) {
        const int pgas = CellOf("Pgas");
        EXPECT_EQ(cells[pgas + 3], Fails() ? cellsBefore_[pgas + 3] : 66);  // 100.0f: 00 00 C8 42
        EXPECT_EQ(cells[CellOf("NSum")], Fails() ? cellsBefore_[CellOf("NSum")] : 16);
    }
    if (op() == Op::SetLink) {
        // The transmitter carried the address out unless the request was lost or refused.
        const bool carriedOut = fault().kind != FaultKind::NoReply && fault().kind != FaultKind::DeviceError &&
                                fault().kind.has_value();
        EXPECT_EQ(sim().address(0, 0), carriedOut ? 7 : 1);
    }

    // The port was closed: another opener gets it, and the line answers there.
    if (fault().kind == FaultKind::HangUp) {
        EXPECT_TRUE(sim().hung_up(0));
        return;  // the line is gone
    }
    PortCycle again(fault().kind ? 9600 : 19200, 1000);
    ASSERT_EQ(again.Open("COM1"), EX_OK);
    std::uint8_t address = 0;
    std::string payload = "0";
    const std::string at = std::to_string(sim().address(0, 0));
    EXPECT_EQ(TwoStepExchange(again.Handle(), ":" + at + ";2;" + std::to_string(CellOf("NSum")) + ";",
                              ":" + at + ";8;1;", address, payload),
              EX_OK);
}

INSTANTIATE_TEST_SUITE_P(Lines, FaultMatrixTest,
                         testing::Combine(testing::Values(Op::Check, Op::Search, Op::Read, Op::Write, Op::SetLink,
                                                          Op::Poll),
                                          testing::ValuesIn(kFaults)),
                         [](const testing::TestParamInfo<std::tuple<Op, LineFault>> &info) {
                             return std::string(OpName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
