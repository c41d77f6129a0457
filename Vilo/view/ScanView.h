// SPDX-License-Identifier: GPL-3.0-or-later
// The seam of the overview of a whole line: what the user sees while every transmitter on the
// ports is looked for (the position reached, each transmitter as it is found). The contract
// of UserView.h holds: the calls come from the scan's runner and may be queued; found rows
// are never merged or dropped, progress may be merged.
#pragma once

#include <cstdint>
#include <string>

namespace vilo {

// A transmitter that answered the overview, with what it said about itself.
struct FoundTransmitter {
    std::string port;        // "COM1"
    int address = 0;
    int baudRate = 9600;
    bool identified = false;  // every identity cell was read
    std::string serial;       // factory serial number; empty when not read
    std::uint16_t sensor = 0;
    std::string version;
    std::string averaging;    // hardware averaging count; empty when not read
    bool operator==(const FoundTransmitter &) const = default;
};

class ScanView {
public:
    virtual ~ScanView() = default;
    // Percent of the addresses tried, and where the scan asks now.
    virtual void ShowScanProgress(int percent, const std::string &port, int address, int baudRate) = 0;
    virtual void AddFoundTransmitter(const FoundTransmitter &found) = 0;
};

}  // namespace vilo
