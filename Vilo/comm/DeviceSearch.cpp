// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/DeviceSearch.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "comm/Identity.h"
#include "comm/LinkProbe.h"
#include "comm/ReadSettings.h"
#include "comm/devlink_layer.h"
#include "project/Cp1251.h"
#include "project/NumberText.h"

namespace vilo {
namespace {

constexpr const char *kSearchRefused = "Поиск приборов невозможен пока идёт обмен";
constexpr const char *kSearching = "Идёт поиск прибора";
constexpr const char *kWriteRefused = "Запись параметров невозможна пока идёт обмен с прибором.";
constexpr const char *kWriteSucceeded = "Цикл записи успешно завершён.";
constexpr const char *kWriteFailed = "Во время записи произошли ошибки.";
constexpr const char *kNoDeviceToChange = "Прибор не найден: адрес и скорость не записаны.";
constexpr const char *kSettingTaken = "Адрес и скорость не записаны: на новом адресе отвечает другой прибор.";
constexpr const char *kNotVerified = "Адрес и скорость записаны, но прибор не отвечает по новому адресу на новой скорости.";

constexpr int kHighestAddress = 255;
constexpr int kHighestPortNumber = 256;  // COM256, the last name the library opens

// The progress bar of the address change: port open, before the address, after the speed.
constexpr int kProgressOpened = 30;
constexpr int kProgressAddress = 60;
constexpr int kProgressSpeed = 90;

std::string IntText(int value) { return FormatReal(value); }

std::string PortName(int listIndex) { return "COM" + IntText(listIndex + 1); }

// The search is to end before its next address: it found its transmitter, the user stopped
// it or the program shuts down.
bool SearchStopped(const Activity &activity) { return activity.searchDone || activity.shuttingDown; }

// Ends the running state when the search leaves early (an exception), so that the button
// does not stay in its stop state for good.
class SearchState {
public:
    explicit SearchState(Activity &activity) : activity_(activity) { activity.searchRunning = true; }
    ~SearchState() { End(); }
    SearchState(const SearchState &) = delete;
    SearchState &operator=(const SearchState &) = delete;
    void End() {
        if (running_) activity_.searchRunning = false;
        running_ = false;
    }

private:
    Activity &activity_;
    bool running_ = true;
};

// The identity of the transmitter found at the address. False when one of its reads failed:
// the transmitter is not taken. Address and baud rate are recorded first, then each identity
// field that was read.
bool TakeIdentity(OperationContext context, EX_HANDLE handle, int address, int baudRate, const std::string &port) {
    const std::string addressText = IntText(address);
    context.device.Update([&](TDevice &d) {
        d.Address = addressText;
        d.Baudrate = baudRate;
    });
    const TransmitterIdentity identity = ReadIdentity(handle, context.map, address);
    context.device.Update([&](TDevice &d) {
        if (identity.serial) d.ZNum = *identity.serial;
        if (identity.sensor) d.Nsensor = *identity.sensor;
        if (identity.version) d.Version = *identity.version;
        if (!identity.Complete()) return;
        d.CountOfAU = *identity.averaging;
        d.Present = true;
        d.ParentPort = port;
    });
    return identity.Complete();
}

// Steps 3 to 8 of the search, on a port cycle whose settings were accepted.
void SearchRanges(OperationContext context, PortCycle &port, SearchRange range) {
    Screen &screen = context.screen;
    ResetDevice(context.device, screen);

    // The lists and spin edits hold nothing else; the loops below stay within them.
    const int lastIndex = std::clamp(range.portCount, 1, kHighestPortNumber) - 1;
    range.firstPortIndex = std::clamp(range.firstPortIndex, 0, lastIndex);
    range.lastPortIndex = std::clamp(range.lastPortIndex, 0, lastIndex);
    range.firstAddress = std::clamp(range.firstAddress, 0, kHighestAddress);
    range.lastAddress = std::clamp(range.lastAddress, 0, kHighestAddress);
    bool corrected = false;
    if (range.firstPortIndex > range.lastPortIndex) {
        range.lastPortIndex = range.firstPortIndex;
        corrected = true;
    }
    if (range.firstAddress > range.lastAddress) {
        range.lastAddress = range.firstAddress;
        corrected = true;
    }
    if (corrected) screen.link.CorrectSearchRange(range.lastPortIndex, range.lastAddress);

    const int ports = range.lastPortIndex - range.firstPortIndex + 1;
    const int addresses = range.lastAddress - range.firstAddress + 1;
    const int total = ports * addresses;

    for (int k = 1; k <= ports && !SearchStopped(context.activity); ++k) {
        const std::string name = PortName(range.firstPortIndex + k - 1);
        if (port.Open(name) == EX_OK) {
            for (int j = 1; j <= addresses; ++j) {
                screen.ShowProgress(((k - 1) * addresses + j) * 100 / total);
                if (SearchStopped(context.activity)) break;
                const int address = range.firstAddress + j - 1;
                if (!IsTransmitter(port.Handle(), address)) continue;
                // Found: its identity decides. A failed read leaves this port for the next
                // one, not for the next address.
                if (TakeIdentity(context, port.Handle(), address, range.baudRate, name)) context.activity.searchDone = true;
                break;
            }
        }
        port.Close();
    }
}

}  // namespace

bool SearchRunning(OperationContext context) { return context.activity.searchRunning; }

void SearchButtonClick(OperationContext context, const SearchRange &range, OnEnd done) {
    if (context.activity.searchRunning.exchange(true)) {
        context.activity.searchDone = true;  // the running search stops before its next address
        return;
    }
    if (context.activity.measuring) {
        context.activity.searchRunning = false;
        context.screen.Warn(kSearchRefused);
        return;
    }
    context.activity.searchDone = false;
    context.screen.link.ShowSearchRunning(true);
    try {
        context.runners.Start([context, range, done] {
            const Outcome outcome = SearchDevice(context, range);
            if (done) done(outcome);
        });
    } catch (...) {
        context.activity.searchRunning = false;
        context.screen.link.ShowSearchRunning(false);
        throw;
    }
}

Outcome SearchDevice(OperationContext context, SearchRange range) {
    SearchState state(context.activity);
    Screen &screen = context.screen;
    screen.ClearErrorLog();
    const std::string status = screen.StatusText();
    screen.ShowStatus(kSearching);

    std::optional<PortCycle> port(std::in_place, range.baudRate, kSearchTimeout);
    // A refused baud rate or timeout ends the search before anything is reset.
    if (port->Ready())
        SearchRanges(context, *port, range);
    else
        SetupRefused(screen, *port, range.baudRate);
    const bool stopped = SearchStopped(context.activity) && !context.device.Get().Present;

    // Closing steps, on every path.
    context.project.MarkProjectChanged();
    ShowFoundDevice(context.device.Get(), screen);
    const Outcome read = ReadDeviceSettings(context);
    context.configTab.Fill();
    screen.config.ShowChangedNote(false);
    screen.ShowStatus(status);
    screen.link.ShowSearchRunning(false);
    state.End();
    const std::int32_t setupCode = port->SetupCode();
    port.reset();
    screen.ShowProgress(0);

    if (setupCode != EX_OK) return Outcome::Failure(setupCode);
    if (!context.device.Get().Present) return {stopped ? Ending::Stopped : Ending::NotFound};
    return read;  // found: the search ends as the read of its settings did
}

std::string UnsupportedSpeedWarning(int speedIndex) {
    if (speedIndex < 0 || speedIndex >= static_cast<int>(kBaudList.size()))
        return "Скорость не выбрана. Адрес и скорость не записаны.";
    return "Скорость " + IntText(kBaudList[static_cast<std::size_t>(speedIndex)]) +
           " бод не поддерживается программой: прибор на ней был бы недоступен. Адрес и скорость не записаны.";
}

void AddressButtonClick(OperationContext context, const LinkChange &change, OnEnd done) {
    if (context.activity.measuring) {
        context.screen.Warn(kWriteRefused);
        return;
    }
    context.screen.link.EnableAddressButton(false);
    try {
        context.runners.Start([context, change, done] {
            const Outcome outcome = WriteAddressAndSpeed(context, change);
            if (done) done(outcome);
        });
    } catch (...) {
        context.screen.link.EnableAddressButton(true);
        throw;
    }
}

std::string NewAddressRefusedLine(std::string_view address) {
    return "Ошибка! Новый адрес " + QuotedValue(address) + " не номер от 0 до 255: адрес и скорость не записаны.";
}

namespace {

// Steps 4 and 5 of the address change on the open port: the address, then the speed at the
// new address. The speed write's code is the result; the new rate is taken whatever it is.
std::int32_t WriteLink(OperationContext context, EX_HANDLE handle, const TDevice &device, const LinkChange &change,
                       int newBaud) {
    Screen &screen = context.screen;
    std::uint8_t answerAddress = 0;
    std::string payload = "0";
    std::int32_t rc =
        TwoStepExchange(handle, RequestBody(device.Address, kCmdSetPointer, context.map.Cell("add")),
                        RequestBody(device.Address, kCmdWriteByte, change.newAddress), answerAddress, payload);
    // A transmitter may answer its new address from that address already.
    std::int32_t newNumber = -1;
    ParseInt(change.newAddress, newNumber);
    if (rc == EX_ERR_ADDRESS && answerAddress == newNumber) rc = EX_OK;
    if (rc != EX_OK) return rc;
    const std::string newAddress = Utf8Left(change.newAddress, kAddressWidth);
    context.device.Update([&](TDevice &d) { d.Address = newAddress; });

    const int code = SpeedCode(change.newSpeedIndex, device.PressureSourceFlag);
    payload = "0";
    const std::int32_t speed =
        TwoStepExchange(handle, RequestBody(newAddress, kCmdSetPointer, context.map.Cell("spd")),
                        RequestBody(newAddress, kCmdWriteByte, code), answerAddress, payload);
    // A speed the transmitter refused is one it does not run at; after any other failure it
    // may have taken it.
    if (IsDeviceRefusal(speed)) return speed;
    context.device.Update([&](TDevice &d) { d.Baudrate = newBaud; });
    screen.link.SelectSearchBaud(change.newSpeedIndex);
    screen.ShowProgress(kProgressSpeed);
    return speed;
}

// An address as the transmitter takes it: the number in decimal, without leading zeros.
std::string AddressNumber(std::string_view address) {
    std::int32_t number = -1;
    return ParseInt(address, number) ? IntText(number) : std::string(address);
}

// Before anything is written: another device answering at the new setting refuses the change,
// and so does a port that fails while it is asked. Nothing when the change may go ahead.
std::optional<Outcome> RefusedSetting(Screen &screen, EX_HANDLE handle, const LinkSetting &from, const LinkSetting &to,
                                      const std::string &port) {
    if (to == from) return std::nullopt;  // only the transmitter itself can answer there
    const ProbeResult probe = AskAt(handle, to, from.baudRate, kWriteAddressTimeout);
    if (probe.who == Answering::Somebody) {
        screen.Warn(SettingTakenWarning(to, probe));
        return Outcome{Ending::SettingTaken};
    }
    if (probe.who == Answering::PortFailed) {
        screen.AddErrorLine(CheckFailedLine(to, probe.code, port));
        return Outcome::Failure(probe.code);
    }
    return std::nullopt;
}

// After the writes (their code in written): where the transmitter answers now, the record
// following it there, and the log lines that say so. Done only for a change written whole
// and answered at its new setting.
Outcome FollowTransmitter(OperationContext context, EX_HANDLE handle, const LinkSetting &from, const LinkSetting &to,
                          std::int32_t written, const std::string &port) {
    Screen &screen = context.screen;
    std::int32_t failure = EX_OK;
    const std::optional<LinkSetting> found =
        LocateTransmitter(handle, from, to, from.baudRate, kWriteAddressTimeout, failure);
    if (found) {
        const bool rateMoved = context.device.Get().Baudrate != found->baudRate;
        context.device.Update([&](TDevice &d) {
            d.Address = found->address;
            d.Baudrate = found->baudRate;
        });
        if (rateMoved) screen.link.SelectSearchBaud(BaudListIndex(found->baudRate));
    }
    if (written != EX_OK) {
        // The write's own line says what failed; a port that failed again tells nothing new.
        if (failure == EX_OK) screen.AddErrorLine(found ? AnswersAtText(*found) : NotAtNewSettingLine(from, to, found));
        return Outcome::Failure(written);
    }
    if (found == to) return {};
    if (failure != EX_OK) {
        screen.AddErrorLine(ErrorLogLine(failure, port, LineForm::NoPort));
        screen.AddErrorLine(SearchBrokenOffLine(to));
    } else {
        screen.AddErrorLine(NotAtNewSettingLine(from, to, found));
    }
    return {Ending::Unverified, failure};
}

// The change on the open port: the new setting checked free, the address and speed written,
// and the transmitter followed to where it answers.
Outcome CheckedChange(OperationContext context, EX_HANDLE handle, const TDevice &device, const LinkChange &change,
                      int newBaud) {
    Screen &screen = context.screen;
    const LinkSetting from{AddressNumber(device.Address), device.Baudrate};
    const LinkSetting to{AddressNumber(change.newAddress), newBaud};
    screen.ShowProgress(kProgressOpened);
    if (const std::optional<Outcome> refused = RefusedSetting(screen, handle, from, to, device.ParentPort)) return *refused;
    WriteTargetAddress.Set(device.Address);
    screen.ShowProgress(kProgressAddress);
    const std::int32_t written = WriteLink(context, handle, device, change, newBaud);
    if (written != EX_OK) screen.AddErrorLine(ErrorLogLine(written, device.ParentPort, LineForm::NoPort));
    return FollowTransmitter(context, handle, from, to, written, device.ParentPort);
}

// The status line after an address change.
std::string LinkChangeStatus(const Outcome &outcome, const LinkChange &change, int newBaud) {
    switch (outcome.ending) {
    case Ending::Done: return std::string(kWriteSucceeded) + " " + AnswersAtText({AddressNumber(change.newAddress), newBaud});
    case Ending::NotFound: return kNoDeviceToChange;
    case Ending::SettingTaken: return kSettingTaken;
    case Ending::Unverified: return kNotVerified;
    default: return kWriteFailed;
    }
}

// The address change up to the button: refusals, the port cycle and the log line.
Outcome WriteLinkCycle(OperationContext context, const LinkChange &change) {
    Screen &screen = context.screen;
    const bool listed = change.newSpeedIndex >= 0 && change.newSpeedIndex < static_cast<int>(kBaudList.size());
    const int newBaud = listed ? kBaudList[static_cast<std::size_t>(change.newSpeedIndex)] : 0;
    if (context.activity.measuring) {
        screen.Warn(kWriteRefused);
        return {Ending::Refused};
    }
    if (!listed || !LinkBaudAccepted(newBaud)) {
        // A transmitter set to a rate the library refuses would be out of reach for good.
        screen.Warn(UnsupportedSpeedWarning(change.newSpeedIndex));
        return Outcome::Failure(EX_ERR_BAD_ARGUMENT);
    }
    const TDevice device = context.device.Get();
    PortCycle port(device.Baudrate, kWriteAddressTimeout);
    if (device.Present && !port.Ready()) return SetupRefused(screen, port, device.Baudrate);
    Outcome outcome{Ending::NotFound};  // no device: nothing is written
    if (device.Present && !IsByteNumber(device.Address)) {
        screen.AddErrorLine(AddressRefusedLine(device.Address));
        outcome = Outcome::Failure(EX_ERR_BAD_ARGUMENT);
    } else if (device.Present && !IsByteNumber(change.newAddress)) {
        screen.AddErrorLine(NewAddressRefusedLine(change.newAddress));
        outcome = Outcome::Failure(EX_ERR_BAD_ARGUMENT);
    } else if (device.Present) {
        const std::int32_t rc = port.Open(device.ParentPort);
        if (rc == EX_OK) {
            outcome = CheckedChange(context, port.Handle(), device, change, newBaud);
        } else {
            outcome = Outcome::Failure(rc);
            screen.AddErrorLine(ErrorLogLine(rc, device.ParentPort, LineForm::NoPort));
        }
        port.Close();
    }
    // Success is shown only for a change that was written and then answered at its new setting.
    screen.ShowStatus(LinkChangeStatus(outcome, change, newBaud));
    ShowFoundDevice(context.device.Get(), screen);
    screen.ShowProgress(0);
    return outcome;
}  // the handle is freed here

}  // namespace

Outcome WriteAddressAndSpeed(OperationContext context, LinkChange change) {
    Outcome outcome = WriteLinkCycle(context, change);
    context.screen.link.EnableAddressButton(true);
    return outcome;
}

std::int32_t ReadSerialNumber(OperationContext context, EX_HANDLE handle) {
    const std::string address = context.device.Get().Address;
    if (!IsByteNumber(address)) return EX_ERR_BAD_ARGUMENT;
    std::string serial;
    if (const std::int32_t rc = ReadSerialCell(handle, context.map, address, serial); rc != EX_OK) return rc;
    context.device.Update([&](TDevice &d) { d.ZNum = serial; });
    return EX_OK;
}

}  // namespace vilo
