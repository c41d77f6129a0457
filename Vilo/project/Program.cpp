// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/Program.h"

#include <chrono>
#include <thread>

namespace vilo {
namespace {

// How often StopAll looks again whether everything has ended.
constexpr std::chrono::milliseconds kStopPoll{2};

}  // namespace

// Members are built in their declared order, so Context() sees every member it names already
// built. The measurement, declared last, is made after all of them.
Program::Program(Views views, Places filePlaces)
    : screen(views), programDir(filePlaces.programDir), places(std::move(filePlaces)), project(screen),
      configTab(device, project, screen), measurement(Context()) {
    screen.SetTitle(std::string(kBaseTitle));
}

Program::~Program() { StopAll(); }

void Program::RequestStopAll() {
    activity.shuttingDown = true;
    activity.searchDone = true;
    measurement.RequestStop();
}

void Program::StopAll(const std::function<void()> &whileWaiting) {
    RequestStopAll();
    // Polls every 2 ms until both the measurement job and every runner have ended. whileWaiting
    // runs before each sleep, so a GUI hand-over can finish.
    while (measurement.JobAlive() || runners.Running() > 0) {
        if (whileWaiting) whileWaiting();
        std::this_thread::sleep_for(kStopPoll);
    }
    // Joins the threads only once the poll has seen them end.
    measurement.Wait();
    runners.JoinAll();
}

}  // namespace vilo
