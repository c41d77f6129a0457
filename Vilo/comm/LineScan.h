// SPDX-License-Identifier: GPL-3.0-or-later
// The overview of a whole line: every transmitter of this family on a range of ports and bus
// addresses, at one or several baud rates, with its identity; and picking one of them as the
// device the program works with.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "comm/Context.h"
#include "comm/Outcome.h"
#include "comm/devlink_layer.h"
#include "view/ScanView.h"

namespace vilo {

// The wait for each answer of a scan unless told otherwise: what the library's device table
// gives this family.
inline constexpr int kScanTimeout = 400;

struct ScanRange {
    int firstPortIndex = 0;  // 0: COM1
    int lastPortIndex = 0;
    int firstAddress = 0;
    int lastAddress = 255;
    std::vector<int> baudRates{9600};  // tried in this order, each over every port and address
    int timeoutMs = kScanTimeout;      // the wait for each answer
};

struct ScanResult {
    // Done when at least one transmitter was found; NotFound when none answered; Stopped by
    // the user or the shutdown; Refused while a measurement or a search runs; Failed when the
    // range is empty of anything that could be asked: every rate refused by the library or
    // every port failed to open (code of the first such failure).
    Outcome outcome{Ending::NotFound};
    std::vector<FoundTransmitter> found;  // in the order they were found
};

// The range is checked before anything is opened: the problem in words, empty when it is
// usable (ports COM1 .. COM10, addresses 0 .. 255 in order, at least one listed rate, a
// timeout of 50 .. 10000 ms).
std::string ScanRangeProblem(const ScanRange &range);

// The scan itself, on the caller's thread. Asks every address of every port at every rate;
// before each address it looks whether it is to stop (StopScan, Program::StopAll). A port
// that does not open, and a rate the library refuses, are named in the error log. Each found
// transmitter goes to the view as soon as its identity has been read; the device record is
// not touched.
ScanResult ScanLine(OperationContext context, const ScanRange &range, ScanView &view);

// Starts ScanLine on a new runner; done is told how it ended (on the runner's thread, after
// the last call to the view, which must live until then). Refused at once, without a runner,
// when a measurement or a search runs.
Outcome StartScan(OperationContext context, const ScanRange &range, ScanView &view,
                  std::function<void(const ScanResult &)> done);
// Asks a running scan to stop before its next address.
void StopScan(OperationContext context);

// Takes a transmitter of the overview as the device the program works with: the record gets
// its port, address, rate and identity, the page "Связь" shows it, the search rate follows,
// and its settings are read on a runner as after a search (done is told how the read ended).
// Refused while a measurement, a search or a read runs.
Outcome PickTransmitter(OperationContext context, const FoundTransmitter &found, OnEnd done = {});

}  // namespace vilo
