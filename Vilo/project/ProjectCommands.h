// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's start-up and its project commands (New, Open, Save, Save As, closing),
// with their questions, texts and order of steps. They run on the GUI thread and talk to the
// user only through the program's screen; file choices too go through it.
#pragma once

#include <functional>

#include "project/Program.h"

namespace vilo {

// How start-up ended.
enum class Startup {
    Ready,           // the window is ready: show the start window, then the main window
    ProjectStopped,  // a project value did not convert: the window opens, without the start window
    MapMissing,      // the memory map is missing or was refused: the user was told; end the program
};

// Showing the main window: the memory map (its error box and the end when it is missing),
// the table headers, the page control, the title and the last project from the property file.
Startup FormShow(Program &program);

// "Новый": asks before dropping a changed project; stops a measurement; remembers "New.prj"
// without writing it; the device reset, the chart and the table emptied, the first page.
void NewProject(Program &program);
// "Открыть": a chosen project is loaded and remembered (also when it is missing); a
// cancelled choice only clears the chart. Does not ask about unsaved changes.
void OpenProject(Program &program);
// "Сохранить как...": true when the project was saved under the chosen name.
bool SaveProjectAs(Program &program);
// "Сохранить": the project under its own name; true when it was saved.
bool SaveCurrentProject(Program &program);
// Closing the main window by any means: asks whether to save a changed project (closing
// cannot be cancelled), then stops everything that runs and waits for it (whileWaiting as
// for Program::StopAll). The front end then ends the program.
void CloseProgram(Program &program, const std::function<void()> &whileWaiting = {});

// "Очистить график", and New and Open: during a measurement the job empties the chart before
// its next point; otherwise it is emptied at once.
void ClearChart(Program &program);

// The measurement page receives the focus (TabSheet2Enter): row 1 of Table shows the device's
// port and serial number.
void EnterMeasurementPage(Program &program);

}  // namespace vilo
