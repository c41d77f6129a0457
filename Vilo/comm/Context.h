// SPDX-License-Identifier: GPL-3.0-or-later
// What the device operations work on: the screen they talk to the user through, the memory
// map, the device record, the project's state, the configuration page's rules, the runners
// they start and the flags that tell which of them run. The object that holds a run of the
// program owns all of these and hands them down as one context.
#pragma once

#include <atomic>

#include "comm/Devices.h"
#include "comm/MemoryMap.h"
#include "comm/th_search.h"
#include "project/Commissioning.h"
#include "project/ConfigTab.h"
#include "project/Shared.h"
#include "view/Screen.h"

namespace vilo {

// Which exchanges run, as the buttons show it. Each flag is set by the thread that starts an
// operation and cleared by the operation as it ends.
struct Activity {
    std::atomic<bool> measuring{false};      // the StartStop button is down
    std::atomic<bool> searchRunning{false};  // the search button reads "Остановить поиск"
    std::atomic<bool> searchDone{false};     // the running search is to stop before its next address
    std::atomic<bool> readRunning{false};    // a settings read runs: the read buttons are disabled
    // The program is shutting down: reads and writes end after the step in progress (a value
    // is never left half written), searches before their next address.
    std::atomic<bool> shuttingDown{false};
};

struct OperationContext {
    Screen &screen;
    const MemoryMap &map;
    DeviceRecord &device;
    ProjectState &project;
    ConfigTab &configTab;
    Runners &runners;
    Activity &activity;
    CommissioningRecord &commissioning;  // the settings as found and as left
};

}  // namespace vilo
