// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the transmitter's settings into the device record, and the link check.
#pragma once

#include "comm/Context.h"
#include "comm/Outcome.h"

namespace vilo {

// The read buttons ("Прочитать настройки", "Прочитать значения параметров"): disable both and
// run ReadSettingsJob on a new runner.
// done is told how the read ended.
void ReadButtonsClick(OperationContext context, OnEnd done = {});
// ReadDeviceSettings, then the page filled, the note and status cleared, progress 0, buttons on.
Outcome ReadSettingsJob(OperationContext context);
// The read cycle of the 16-cell plan; refused with a log line while a measurement runs. The
// first whole read of a transmitter is kept as its settings as found.
// Done when every cell was read; Refused during a measurement; NotFound when no device is
// present (nothing is read); Stopped by the shutdown between two cells; Failed with the code
// of the cell or port step that failed.
Outcome ReadDeviceSettings(OperationContext context);
// "Проверить связь": identification of the device at its address; the message says whether
// it answered. Runs on the caller's thread. Done when the transmitter answered, NotFound when
// it did not, Refused during a measurement, Failed when the port could not be set or opened
// (with its error-log line) or the address is no number 0 .. 255.
Outcome CheckLink(OperationContext context);

}  // namespace vilo
