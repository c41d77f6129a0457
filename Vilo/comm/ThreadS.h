// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the edited parameters into the transmitter: the write button and TSaveThread's cycle.
#pragma once

#include <string>

#include "comm/Context.h"
#include "comm/Outcome.h"

namespace vilo {

// "Записать параметры в прибор": refused while a measurement runs; asks for confirmation,
// then disables the button, clears the log and runs the write cycle on its own thread.
// searchBaudIndex is cmbBaudIptv's list position, which the speed cell gets.
// Refused during a measurement and Declined when the user says No; otherwise Done: the cycle
// runs, and done is told how it ended. When the transmitter's settings as found are kept, a
// cycle that wrote everything is followed by CheckWrittenSettings, whose outcome done is told.
Outcome WriteButtonClick(OperationContext context, int searchBaudIndex, OnEnd done = {});
// The write plan of 12 steps (TSaveThread's body).
// Before a byte is sent the record and the map are checked: the bus address, every cell and
// every byte value must be a number 0 .. 255 and every real a finite single, or nothing is
// sent and the log names the key (Failed, EX_ERR_BAD_ARGUMENT); without a found device
// nothing is sent either (NotFound). Done when every step was written; Stopped by the
// shutdown between two steps; Failed with the code of the step that failed, a transmitter's
// refusal ("$N") included.
Outcome WriteParameters(OperationContext context, int searchBaudIndex);

// Whether the library can run a port at the rate of this speed-list position (its rate / 100
// is 3, 6, 12, 24, 48, 96 or 192). The speed cell never gets the code of a rate it refuses:
// a transmitter set to one would be out of this program's reach.
bool SpeedAccepted(int baudIndex);
// The error-log line of a write cycle that left the speed cell alone for that reason:
// "Скорость 115200 бод не поддерживается: ячейка скорости не записана."
std::string SpeedSkippedLine(int baudIndex);

}  // namespace vilo
