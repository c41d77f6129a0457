// SPDX-License-Identifier: GPL-3.0-or-later
// Everything one run of the program holds: the screen it shows itself through, the memory
// map, the device record, the project, the configuration page's rules, the flags of the
// running exchanges, the background runners and the measurement. The window and vilo-cli each
// make one; the operations below it see only the context it hands them.
#pragma once

#include <functional>
#include <string>

#include "comm/Context.h"
#include "measure/Thread.h"
#include "project/Places.h"

namespace vilo {

class Program {
public:
    // The front end's views and where the program's files are. The title starts as the base
    // title.
    Program(Views views, Places filePlaces);
    // Everything in the one directory, as in a build tree.
    Program(Views views, const std::string &directory) : Program(views, Places::Beside(directory)) {}
    // Stops whatever still runs and waits for it (StopAll without a pump).
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    OperationContext Context() {
        return {.screen = screen, .map = map, .device = device, .project = project, .configTab = configTab,
                .runners = runners, .activity = activity, .commissioning = commissioning};
    }

    // Stops everything that runs (the measurement, a search, a read, a write) and waits until
    // all of it has ended: a search before its next address, a read or a write after the cell
    // in progress (a value is never left half written), the measurement after its quantity in
    // progress. When it returns no background thread is left to touch the views. whileWaiting
    // is called again and again meanwhile; a window turns its event loop there, so that a
    // blocking hand-over to its GUI thread can finish. For the end of the program: operations
    // started afterwards stop at once.
    void StopAll(const std::function<void()> &whileWaiting = {});
    // Asks everything that runs to stop as StopAll does, without waiting for it: for a thread
    // that must not wait, such as one that takes a signal while the work runs on another.
    void RequestStopAll();

    Screen screen;
    const std::string programDir;
    const Places places;
    MemoryMap map;  // loaded once before any operation runs
    DeviceRecord device;
    ProjectState project;
    ConfigTab configTab;
    Activity activity;
    CommissioningRecord commissioning;

    // Last: destroyed first, so that every thread has ended before what it works on goes.
    Runners runners;
    Measurement measurement;
};

}  // namespace vilo
