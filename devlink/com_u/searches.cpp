// SPDX-License-Identifier: LGPL-2.1-or-later
// The port search and the device search of the port object.
#include "ascii_u/device_table.h"
#include "devlink.h"
#include "ex_com.h"
#include "platform/messages.h"

namespace devlink {
namespace {

// Port numbers 1 through 256 are tried, both ends included.
constexpr unsigned kLastPort = 256;
// A progress message goes out after every 64th number, so after 64, 128, 192 and 256: four
// messages in a full run.
constexpr unsigned kPortsPerProgressMessage = 64;
constexpr unsigned kProgressPauseMs = 100;
// Device types from this value up get the fixed timeout below instead of AutoConfigTimeout.
constexpr std::uint16_t kFirstTypeOutsideTable = 17;
constexpr std::uint16_t kOutsideTableTimeoutMs = 1200;
// Posted as the second message value for an address that gave no answer.
constexpr std::uintptr_t kNobodyAnswered = 0xFFFF;

// A port that exists is listed whether it could be opened or not.
bool PortExists(unsigned number) {
    platform::OpenStatus status = platform::OpenStatus::Failed;
    auto port = platform::SerialPort::Open(number, status);
    if (port) port->Close();
    // Only NotFound drops a port, so a port that is busy or fails to open for another reason is
    // still listed; the port opened here is closed at once and the handle's own port is left
    // alone.
    return status != platform::OpenStatus::NotFound;
}

}  // namespace

std::string TExCOM::SearchAvailableCOMPorts(bool notify, void *window) {
    std::string list;
    for (unsigned number = 1; number <= kLastPort; ++number) {
        if (PortExists(number)) list += "COM" + std::to_string(number) + ";";
        // Each message is followed by a 100 ms pause, so notifying adds about 400 ms to a full
        // run.
        if (notify && number % kPortsPerProgressMessage == 0) {
            platform::PostMessageTo(window, PortsSearchMessage_, number, number);
            platform::PauseMs(kProgressPauseMs);
        }
    }
    return list;
}

int TExCOM::SearchAvailableDevices(bool notify, void *window, std::uint16_t deviceType, std::uint8_t first,
                                   std::uint8_t last, std::string &list) {
    list.clear();
    // A reversed range returns before the timeout is changed, with the list left empty.
    if (first > last) return Record(EX_ERR_BAD_ARGUMENT);
    // A failed timeout setting returns its code before any address is tried.
    const int rc = deviceType >= kFirstTypeOutsideTable ? Record(SetTimeout(kOutsideTableTimeoutMs))
                                                        : AutoConfigTimeout(deviceType);
    if (rc != EX_OK) return rc;

    // The flag is set on entry, so a stop request made before the search started is overwritten
    // and has no effect on it.
    SearchActive_.store(true);
    // The counter is unsigned rather than 8 bits wide, so a last address of 255 still ends the
    // loop instead of wrapping back to 0.
    for (unsigned address = first; address <= last && SearchActive_.load(); ++address) {
        std::string payload;
        const int found = Exchange(0, static_cast<std::uint8_t>(address), 0, payload);
        // Only write failures abort the search and drop what was found so far; read errors and
        // timeouts just mean nobody answered at that address.
        if (found == EX_ERR_WRITE || found == EX_ERR_WRITE_INCOMPLETE) {
            list.clear();
            return found;
        }
        // Address 5 answering with payload "ABC" appends "(5,ABC)".
        if (found == EX_OK) {
            list += '(';
            list += std::to_string(address);
            list += ',';
            list += payload;
            list += ')';
        }
        if (notify)
            platform::PostMessageTo(window, DevicesSearchMessage_, address,
                                    static_cast<std::intptr_t>(found == EX_OK ? address : kNobodyAnswered));
    }
    // A search ended by a stop request also returns EX_OK with the groups found so far.
    return Record(EX_OK);
}

}  // namespace devlink
