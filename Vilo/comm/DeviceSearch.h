// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the transmitter over a range of ports and addresses, and giving it a new bus
// address and baud rate.
#pragma once

#include <string>
#include <string_view>

#include "comm/Context.h"
#include "comm/Outcome.h"

namespace vilo {

// The ports COM1 .. COM10 as the port lists offer them.
inline constexpr int kSearchPortCount = 10;

// What the search controls show when the search starts.
struct SearchRange {
    int firstPortIndex = 0;  // COMmin's position (0: COM1)
    int lastPortIndex = 1;   // COMmax's position
    int firstAddress = 1;    // MinAddr
    int lastAddress = 5;     // MaxAddr
    int baudRate = 9600;     // the number cmbBaudIptv shows
    // How many ports from COM1 the range may name: the window's lists hold ten; vilo-cli's read
    // names any port the library opens (up to COM256).
    int portCount = kSearchPortCount;
};

// "Найти прибор" / "Остановить поиск": starts a search on a new runner, or asks the
// running one to stop; refused while a measurement runs.
// done is told how a search it started ended.
void SearchButtonClick(OperationContext context, const SearchRange &range, OnEnd done = {});
// The search itself, with its closing steps (settings read, page fill, controls restored).
// Done when a transmitter was found and its settings read; NotFound, Stopped (by the button
// or the shutdown), or Failed with the code of the refused port setting or of the read.
Outcome SearchDevice(OperationContext context, SearchRange range);
// A search of this program runs: the search button reads "Остановить поиск", and a click on it
// asks the search to stop.
bool SearchRunning(OperationContext context);

// What the "Изменение параметров прибора" group shows.
struct LinkChange {
    std::string newAddress;  // DevAddr's text
    int newSpeedIndex = 5;   // DevSpeed's list position
};

// "Записать в прибор": refused while a measurement runs; otherwise disables the button and
// runs WriteAddressAndSpeed on a new runner.
// done is told how the change ended.
void AddressButtonClick(OperationContext context, const LinkChange &change, OnEnd done = {});
// Before writing, the new address is asked at the new rate (unless both stay as they are): a
// device that answers there makes it SettingTaken with a warning, and nothing is written.
// After writing, the transmitter is asked at its new address and rate; where it does not
// answer, it is looked for at the old and new addresses and rates, the record follows it to
// where it answers, and a log line says where that is.
// Done when both cells were written and the transmitter answers at its new setting;
// Unverified when they were written but it does not; NotFound when no device is present
// (nothing is sent); Refused during a measurement; Failed with the code of the step that failed
// (the check before writing included; a refusal "$N" of the speed leaves the record's rate as
// it was), or with EX_ERR_BAD_ARGUMENT and a log line when the old or the new address is no
// number 0 .. 255 (nothing is sent).
Outcome WriteAddressAndSpeed(OperationContext context, LinkChange change);

// Reads the factory serial number of the transmitter at the record's address on an open port
// (the memory map's cell ZNum) into the record; the library's code, and nothing changes on a
// failure. For a transmitter named by port and address, whose number no search has read.
std::int32_t ReadSerialNumber(OperationContext context, EX_HANDLE handle);

// The warning of an address change refused for its speed list position: it names the rate.
std::string UnsupportedSpeedWarning(int speedIndex);
// The error-log line of an address change refused for its new address (no number 0 .. 255).
std::string NewAddressRefusedLine(std::string_view address);

}  // namespace vilo
