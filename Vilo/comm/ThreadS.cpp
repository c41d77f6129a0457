// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/ThreadS.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comm/WriteCheck.h"
#include "comm/devlink_layer.h"
#include "project/NumberText.h"

namespace vilo {
namespace {

constexpr const char *kWriteRefused = "Запись параметров невозможна пока идёт обмен с прибором.";
constexpr const char *kWriteQuestion = "Вы действительно хотите записать коэффициенты в прибор(ы)?";
constexpr const char *kWriting = "Идёт запись параметров в прибор";
constexpr const char *kWriteSucceeded = "Цикл записи успешно завершён.";
constexpr const char *kNoDevice = "Ошибка! Прибор не найден: параметры в прибор не записаны.";

constexpr int kNoProgress = -1;

enum class Way {
    Float,  // four cells, the value narrowed to a single
    Byte,   // one cell
    Speed,  // the speed cell: one byte whose result is not looked at
};

struct WriteStep {
    std::string_view cell;  // map key
    std::string_view key;   // the value's name in the record and the project
    Way way;
    int progress;           // after the step
    // The value as the record holds it: a real for Float, the decimal text for the others.
    double (*real)(const TDevice &);
    std::string (*text)(const TDevice &, int baudIndex);
};

template <double TDevice::*Member>
double Real(const TDevice &d) {
    return d.*Member;
}
template <std::uint8_t TDevice::*Member>
std::string ByteText(const TDevice &d, int) {
    return std::to_string(d.*Member);
}
std::string AveragingText(const TDevice &d, int) { return d.CountOfAU; }  // as typed
std::string DisplayModeText(const TDevice &d, int) { return std::to_string(d.LCDmode); }
std::string SpeedText(const TDevice &d, int baudIndex) {
    return std::to_string(SpeedCode(baudIndex, d.PressureSourceFlag));
}

// The cells the write cycle fills, in order. The output range ends, Gamma, the address and
// the identity numbers are never written here.
const std::array<WriteStep, 12> kWritePlan = {{
    {"Pgas", "PH", Way::Float, 10, Real<&TDevice::PH>, nullptr},
    {"NSum", "CountOfAU", Way::Byte, 20, nullptr, AveragingText},
    {"PgasHigh", "Phigh", Way::Float, 30, Real<&TDevice::Phigh>, nullptr},
    {"PgasLow", "Plow", Way::Float, 40, Real<&TDevice::Plow>, nullptr},
    {"TpH1", "TpH", Way::Float, 50, Real<&TDevice::TpH>, nullptr},
    {"TpH2", "TpH1", Way::Float, 60, Real<&TDevice::TpH1>, nullptr},
    {"TpB1", "TpB", Way::Float, 70, Real<&TDevice::TpB>, nullptr},
    {"TpB2", "TpB1", Way::Float, kNoProgress, Real<&TDevice::TpB1>, nullptr},
    {"spd", "PressureSourceFlag", Way::Speed, 80, nullptr, SpeedText},
    {"Jcal1", "Jcal", Way::Byte, 90, nullptr, ByteText<&TDevice::Jcal>},
    {"Jcal2", "Jcal1", Way::Byte, kNoProgress, nullptr, ByteText<&TDevice::Jcal1>},
    {"LCDmode", "LCDmode", Way::Byte, 100, nullptr, DisplayModeText},
}};

// Why a step may not be written as the record and the map stand, as the error-log line; none
// when it may. Nothing is sent for a value or a cell that is not what the transmitter takes:
// a request carries only decimal numbers 0 .. 255, never a control character.
std::optional<std::string> StepProblem(const WriteStep &step, const TDevice &d, const MemoryMap &map, int baudIndex) {
    const std::string cell = map.Cell(step.cell);
    if (!IsByteNumber(cell))
        return "Ошибка! Ячейка " + std::string(step.cell) + " карты памяти задана текстом " + QuotedValue(cell) +
               ", а не номером от 0 до 255: цикл записи прерван.";
    const std::string key(step.key);
    if (step.way == Way::Float && !FitsSingle(step.real(d)))
        return "Ошибка! Значение " + key + " = " + FormatReal(step.real(d)) +
               " не число одинарной точности: цикл записи прерван.";
    if (step.way == Way::Byte && !IsByteNumber(step.text(d, baudIndex)))
        return "Ошибка! Значение " + key + " = " + QuotedValue(step.text(d, baudIndex)) +
               " не число от 0 до 255: цикл записи прерван.";
    return std::nullopt;
}

// The first step of the plan that may not be written, checked before a byte is sent.
std::optional<std::string> PlanProblem(const TDevice &d, const MemoryMap &map, int baudIndex) {
    if (!IsByteNumber(d.Address)) return AddressRefusedLine(d.Address);
    for (const WriteStep &step : kWritePlan)
        if (auto problem = StepProblem(step, d, map, baudIndex)) return problem;
    return std::nullopt;
}

// How the plan ended, and the log line of a step it refused to write.
struct PlanEnd {
    Outcome outcome;
    std::optional<std::string> refusal;
};

PlanEnd RunWritePlan(OperationContext context, EX_HANDLE handle, int baudIndex) {
    Screen &screen = context.screen;
    for (const WriteStep &step : kWritePlan) {
        if (context.activity.shuttingDown) return {{Ending::Stopped}, std::nullopt};
        // Each step takes the record as it is now: an edit made meanwhile is written when
        // its step has not passed yet.
        const TDevice d = context.device.Get();
        if (auto problem = StepProblem(step, d, context.map, baudIndex))
            return {Outcome::Failure(EX_ERR_BAD_ARGUMENT), std::move(problem)};
        const std::string cell = context.map.Cell(step.cell);
        std::int32_t rc = EX_OK;
        if (step.way == Way::Float) {
            std::int32_t first = 0;
            ParseInt(cell, first);
            rc = WriteFourBytes(handle, static_cast<std::uint8_t>(first), SingleBits(static_cast<float>(step.real(d))));
        } else if (step.way == Way::Speed && !SpeedAccepted(baudIndex)) {
            screen.AddErrorLine(SpeedSkippedLine(baudIndex));
        } else {
            std::uint8_t answerAddress = 0;
            std::string payload = "0";
            rc = TwoStepExchange(handle, RequestBody(d.Address, kCmdSetPointer, cell),
                                 RequestBody(d.Address, kCmdWriteByte, step.text(d, baudIndex)), answerAddress,
                                 payload);
        }
        if (rc != EX_OK && step.way != Way::Speed) return {Outcome::Failure(rc), std::nullopt};
        if (step.progress != kNoProgress) screen.ShowProgress(step.progress);
    }
    screen.config.ShowChangedNote(false);
    return {};
}

}  // namespace

bool SpeedAccepted(int baudIndex) {
    if (baudIndex < 0 || baudIndex >= static_cast<int>(kBaudList.size())) return false;
    return LinkBaudAccepted(kBaudList[static_cast<std::size_t>(baudIndex)]);
}

std::string SpeedSkippedLine(int baudIndex) {
    if (baudIndex < 0 || baudIndex >= static_cast<int>(kBaudList.size()))
        return "Скорость с номером " + std::to_string(baudIndex) +
               " не из списка скоростей: ячейка скорости не записана.";
    return "Скорость " + std::to_string(kBaudList[static_cast<std::size_t>(baudIndex)]) +
           " бод не поддерживается: ячейка скорости не записана.";
}

Outcome WriteButtonClick(OperationContext context, int searchBaudIndex, OnEnd done) {
    Screen &screen = context.screen;
    if (context.activity.measuring) {
        screen.Warn(kWriteRefused);
        return {Ending::Refused};
    }
    if (!screen.Ask(kWriteQuestion)) return {Ending::Declined};
    screen.config.EnableWriteButton(false);
    screen.ClearErrorLog();
    try {
        // TSaveThread: one cycle on a thread of its own, which ends with it.
        context.runners.Start([context, searchBaudIndex, done] {
            const TDevice written = context.device.Get();
            Outcome outcome = WriteParameters(context, searchBaudIndex);
            // A transmitter whose settings as found are kept is read back and compared.
            if (outcome.Succeeded() && WriteIsChecked(context)) outcome = CheckWrittenSettings(context, written);
            if (done) done(outcome);
        });
    } catch (...) {
        screen.config.EnableWriteButton(true);
        throw;
    }
    return {};
}

Outcome WriteParameters(OperationContext context, int searchBaudIndex) {
    Screen &screen = context.screen;
    const TDevice device = context.device.Get();
    const std::string status = screen.StatusText();  // the caption to give back
    Outcome outcome;
    {
        PortCycle port(device.Baudrate, kWriteParametersTimeout);
        const std::optional<std::string> problem = PlanProblem(device, context.map, searchBaudIndex);
        if (!device.Present) {
            screen.AddErrorLine(kNoDevice);
            outcome = {Ending::NotFound};
        } else if (!port.Ready()) {
            outcome = SetupRefused(screen, port, device.Baudrate);
        } else if (problem) {
            screen.AddErrorLine(*problem);
            outcome = Outcome::Failure(EX_ERR_BAD_ARGUMENT);
        } else {
            screen.ShowStatus(kWriting);
            PlanEnd end{Outcome::Of(port.Open(device.ParentPort)), std::nullopt};
            if (end.outcome.Succeeded()) {
                WriteTargetAddress.Set(device.Address);
                end = RunWritePlan(context, port.Handle(), searchBaudIndex);
            }
            port.Close();
            outcome = end.outcome;
            if (end.refusal)
                screen.AddErrorLine(*end.refusal);
            else if (outcome.ending == Ending::Failed)
                screen.AddErrorLine(ErrorLogLine(outcome.code, device.ParentPort, LineForm::Port));
            else if (outcome.Succeeded())
                screen.AddErrorLine(kWriteSucceeded);
        }
        screen.config.EnableWriteButton(true);
        screen.ShowProgress(0);
        screen.ShowStatus(status);
    }  // the handle is freed here
    return outcome;
}

}  // namespace vilo
