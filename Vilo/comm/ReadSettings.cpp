// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/ReadSettings.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "comm/devlink_layer.h"
#include "project/Files.h"
#include "project/NumberText.h"

namespace vilo {
namespace {

constexpr const char *kReadRefused = "Чтение параметров невозможно пока идёт обмен с прибором.";
constexpr const char *kReading = "Идёт чтение настроек прибора";
constexpr const char *kCheckRefused = "Проверка связи невозмжна, идёт обмен с прибором!";
constexpr const char *kLinkOk = "Прибор на связи.";
constexpr const char *kLinkNotFound =
    "Прибор с такими параметрами не найден.\nПроверьте подключение и выполните поиск прибора.";

// The progress bar once the port is open, before the first cell.
constexpr int kProgressPortOpen = 5;
// No progress change after the step.
constexpr int kNoProgress = -1;

// How a cell's payload becomes a value of the record.
enum class Field {
    Single,     // four-byte hex field, IEEE-754 single
    Byte,       // one-byte hex field
    Decimal,    // a byte as decimal text; 0 when it is no decimal byte
    SpeedFlag,  // the speed cell in decimal: 16 or more sets the pressure-source flag
};

struct ReadStep {
    std::string_view cell;  // map key
    int command;            // of request B
    int width;              // its argument: bytes to read
    Field field;
    int progress;           // after the step
    void (*store)(TDevice &, double);
};

template <double TDevice::*Member>
void StoreReal(TDevice &d, double value) {
    d.*Member = value;
}
template <std::uint8_t TDevice::*Member>
void StoreByte(TDevice &d, double value) {
    d.*Member = static_cast<std::uint8_t>(value);
}
void StoreDisplayMode(TDevice &d, double value) { d.LCDmode = static_cast<std::uint16_t>(value); }

// The cells of the read cycle in the order they are read, and where each one goes. The map
// names the channels 1 and 2, the record 1 without a digit and 2 with "1".
const std::array<ReadStep, 16> kReadPlan = {{
    {"J1min", kCmdReadHex, 4, Field::Single, 10, StoreReal<&TDevice::J1min>},
    {"J1max", kCmdReadHex, 4, Field::Single, kNoProgress, StoreReal<&TDevice::J1max>},
    {"LCDmode", kCmdReadHex, 1, Field::Byte, 15, StoreDisplayMode},
    {"J2min", kCmdReadHex, 4, Field::Single, 20, StoreReal<&TDevice::J2min>},
    {"J2max", kCmdReadHex, 4, Field::Single, 25, StoreReal<&TDevice::J2max>},
    {"TpH1", kCmdReadHex, 4, Field::Single, 30, StoreReal<&TDevice::TpH>},
    {"TpH2", kCmdReadHex, 4, Field::Single, 35, StoreReal<&TDevice::TpH1>},
    {"TpB1", kCmdReadHex, 4, Field::Single, 40, StoreReal<&TDevice::TpB>},
    {"TpB2", kCmdReadHex, 4, Field::Single, 45, StoreReal<&TDevice::TpB1>},
    {"Jcal1", kCmdReadHex, 1, Field::Decimal, 50, StoreByte<&TDevice::Jcal>},
    {"Jcal2", kCmdReadHex, 1, Field::Decimal, kNoProgress, StoreByte<&TDevice::Jcal1>},
    {"spd", kCmdReadDecimal, 1, Field::SpeedFlag, 55, StoreByte<&TDevice::PressureSourceFlag>},
    {"Pgas", kCmdReadHex, 4, Field::Single, 58, StoreReal<&TDevice::PH>},
    {"Gamma", kCmdReadHex, 4, Field::Single, 60, StoreReal<&TDevice::Gamma>},
    {"PgasHigh", kCmdReadHex, 4, Field::Single, 100, StoreReal<&TDevice::Phigh>},
    {"PgasLow", kCmdReadHex, 4, Field::Single, kNoProgress, StoreReal<&TDevice::Plow>},
}};

// The display-mode cell: a transmitter that does not answer it still gets every other
// cell read, and shows the first channel.
constexpr std::string_view kOptionalCell = "LCDmode";

// Whether the payload is a hex field of that many bytes: two digits each.
bool IsHexField(std::string_view payload, std::size_t bytes) {
    return payload.size() == 2 * bytes && payload.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// The value a payload stands for; EX_ERR_PAYLOAD when the payload is not the field asked for
// (a transmitter's refusal never gets here: the transaction has failed on it already).
std::int32_t Decode(Field field, const std::string &payload, double &value) {
    std::int32_t number = 0;
    switch (field) {
    case Field::Single:
        if (!IsHexField(payload, 4)) return EX_ERR_PAYLOAD;
        value = static_cast<double>(HexToSingle(payload));
        return EX_OK;
    case Field::Byte:
        if (!IsHexField(payload, 1)) return EX_ERR_PAYLOAD;
        value = HexToByteField(payload);
        return EX_OK;
    case Field::Decimal:
        // The two digits are taken as decimal: a quantity index 0 .. 4 reads the same either
        // way, and two hex digits that are no decimal number give 0.
        if (!IsHexField(payload, 1)) return EX_ERR_PAYLOAD;
        value = ParseInt(payload, number) ? number : 0;
        return EX_OK;
    case Field::SpeedFlag:
        if (!ParseInt(payload, number) || number < 0 || number > 255) return EX_ERR_PAYLOAD;
        value = number >= kPressureKeyed ? kPressureKeyed : 0;
        return EX_OK;
    }
    return EX_ERR_PAYLOAD;
}

// Runs the plan on the open port; the code of the step that ended it, or 0.
// The plan ends early with Stopped when the program shuts down.
Outcome RunReadPlan(OperationContext context, EX_HANDLE handle, const std::string &address) {
    std::int32_t rc = EX_OK;
    for (const ReadStep &step : kReadPlan) {
        if (context.activity.shuttingDown) return {Ending::Stopped};
        std::uint8_t answerAddress = 0;
        std::string payload = "0";
        rc = TwoStepExchange(handle, RequestBody(address, kCmdSetPointer, context.map.Cell(step.cell)),
                             RequestBody(address, step.command, step.width), answerAddress, payload);
        double value = 0;
        if (rc == EX_OK) rc = Decode(step.field, payload, value);
        if (rc != EX_OK) {
            if (step.cell != kOptionalCell) return Outcome::Failure(rc);
            value = 0;  // the display mode shows the first channel
        }
        context.device.Update([&](TDevice &d) { step.store(d, value); });
        if (step.progress != kNoProgress) context.screen.ShowProgress(step.progress);
    }
    return {};
}

// The port cycle of the read with its log line.
Outcome ReadCycle(OperationContext context) {
    const TDevice device = context.device.Get();
    if (!device.Present) return {Ending::NotFound};
    PortCycle port(device.Baudrate, kReadSettingsTimeout);
    if (!port.Ready()) return SetupRefused(context.screen, port, device.Baudrate);
    if (!IsByteNumber(device.Address)) {
        context.screen.AddErrorLine(AddressRefusedLine(device.Address));
        return Outcome::Failure(EX_ERR_BAD_ARGUMENT);
    }
    Outcome outcome = Outcome::Of(port.Open(device.ParentPort));
    if (outcome.Succeeded()) {
        context.screen.ShowProgress(kProgressPortOpen);
        outcome = RunReadPlan(context, port.Handle(), device.Address);
    }
    port.Close();
    if (outcome.ending == Ending::Failed)
        context.screen.AddErrorLine(ErrorLogLine(outcome.code, device.ParentPort, LineForm::PortWord));
    return outcome;
}  // the handle is freed here

}  // namespace

void ReadButtonsClick(OperationContext context, OnEnd done) {
    if (context.activity.readRunning.exchange(true)) return;  // the buttons are disabled already
    context.screen.link.EnableReadButtons(false);
    try {
        context.runners.Start([context, done] {
            const Outcome outcome = ReadSettingsJob(context);
            if (done) done(outcome);
        });
    } catch (...) {
        context.activity.readRunning = false;
        context.screen.link.EnableReadButtons(true);
        throw;
    }
}

Outcome ReadSettingsJob(OperationContext context) {
    context.activity.readRunning = true;
    const Outcome outcome = ReadDeviceSettings(context);
    context.configTab.Fill();
    context.screen.config.ShowChangedNote(false);
    context.screen.ShowStatus("");
    context.screen.ShowProgress(0);
    context.screen.link.EnableReadButtons(true);
    context.activity.readRunning = false;
    return outcome;
}

Outcome ReadDeviceSettings(OperationContext context) {
    Screen &screen = context.screen;
    if (context.activity.measuring) {
        screen.AddErrorLine(kReadRefused);
        return {Ending::Refused};
    }
    screen.ShowProgress(0);
    screen.ShowStatus(kReading);

    const Outcome outcome = ReadCycle(context);
    // The first whole read of a transmitter is kept as found.
    if (outcome.Succeeded()) context.commissioning.NoteSettingsRead(context.device.Get(), DateTimeText(LocalNow()));
    screen.ShowProgress(0);
    context.project.MarkProjectChanged();
    return outcome;
}

Outcome CheckLink(OperationContext context) {
    Screen &screen = context.screen;
    if (context.activity.measuring) {
        screen.Notify(kCheckRefused);
        return {Ending::Refused};
    }
    const TDevice device = context.device.Get();
    PortCycle port(device.Baudrate, kLinkCheckTimeout);
    if (!port.Ready()) return SetupRefused(screen, port, device.Baudrate);
    if (!IsByteNumber(device.Address)) {
        screen.AddErrorLine(AddressRefusedLine(device.Address));
        return Outcome::Failure(EX_ERR_BAD_ARGUMENT);
    }
    const std::int32_t opened = port.Open(device.ParentPort);
    bool answered = false;
    if (opened == EX_OK) {
        std::int32_t address = 0;
        if (ParseInt(device.Address, address)) {
            std::array<char, kPayloadSize> buffer{};  // no data
            char *data = buffer.data();
            const std::int32_t rc = EX_Exchange(port.Handle(), 1, static_cast<std::uint32_t>(address),
                                                kCmdIdentify, &data);
            buffer.back() = '\0';
            const std::string_view payload(buffer.data());
            answered = rc == EX_OK && (payload == "18" || payload == "34");
        }
        screen.Notify(answered ? kLinkOk : kLinkNotFound);
    }
    port.Close();
    if (opened != EX_OK) {
        // A port that is missing or held by another program is no silent failure.
        screen.AddErrorLine(ErrorLogLine(opened, device.ParentPort, LineForm::PortWord));
        return Outcome::Failure(opened);
    }
    return {answered ? Ending::Done : Ending::NotFound};
}

}  // namespace vilo
