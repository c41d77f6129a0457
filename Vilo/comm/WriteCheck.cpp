// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/WriteCheck.h"

#include <optional>
#include <string>
#include <vector>

#include "comm/Identity.h"
#include "comm/ReadSettings.h"
#include "comm/devlink_layer.h"
#include "project/Files.h"
#include "project/NumberText.h"

namespace vilo {
namespace {

constexpr const char *kAgreed = "Проверка записи: значения, прочитанные из прибора, совпадают с записанными.";
constexpr const char *kDiffered = "Проверка записи: прибор хранит не то, что записано.";
constexpr const char *kAveragingUnread = "Проверка записи: число аппаратных усреднений не прочитано.";

// The averaging count cell, which the settings read leaves out; nothing when it failed.
std::optional<std::string> ReadBackAveraging(OperationContext context, const TDevice &device) {
    std::int32_t address = 0;
    // An address that does not parse gives nothing without a port being opened.
    if (!ParseInt(device.Address, address)) return std::nullopt;
    PortCycle port(device.Baudrate, kReadSettingsTimeout);
    // The port and rate come from the record, with the settings read's timeout. A setup or open
    // failure gives nothing, and PortCycle's destructor still frees the handle.
    if (!port.Ready() || port.Open(device.ParentPort) != EX_OK) return std::nullopt;
    std::optional<std::string> averaging = ReadAveraging(port.Handle(), context.map, address);
    port.Close();
    return averaging;
}

}  // namespace

bool WriteIsChecked(OperationContext context) { return context.commissioning.HasAsFoundOf(context.device.Get()); }

Outcome CheckWrittenSettings(OperationContext context, const TDevice &written) {
    Screen &screen = context.screen;
    // The write button stays disabled for the whole check. It is enabled again on every path, a
    // failed read included.
    screen.config.EnableWriteButton(false);
    // The status text is saved here and shown again at the end, after the reads have changed it.
    const std::string status = screen.StatusText();
    // ReadDeviceSettings refreshes context.device. When it fails, its outcome is returned as it
    // stands and nothing is kept as left.
    Outcome outcome = ReadDeviceSettings(context);
    if (outcome.Succeeded()) {
        const std::optional<std::string> averaging = ReadBackAveraging(context, context.device.Get());
        if (averaging)
            context.device.Update([&](TDevice &d) { d.CountOfAU = *averaging; });
        else
            screen.AddErrorLine(kAveragingUnread);
        const TDevice readBack = context.device.Get();
        std::vector<std::string> mismatches = WriteMismatches(written, readBack);
        for (const std::string &line : mismatches) screen.AddErrorLine(line);
        // Agreement needs both no mismatched setting and an averaging count that was read.
        const bool agreed = mismatches.empty() && averaging;
        screen.AddErrorLine(agreed ? kAgreed : kDiffered);
        // The read-back record is kept as left even when it disagrees; agreed records which case
        // it was.
        context.commissioning.SetAsLeft(readBack, DateTimeText(LocalNow()), agreed);
        if (!agreed) outcome = Outcome::Failure(EX_ERR_PAYLOAD);
    }
    context.configTab.Fill();
    screen.config.ShowChangedNote(false);
    screen.ShowStatus(status);
    screen.config.EnableWriteButton(true);
    return outcome;
}

}  // namespace vilo
