// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/ProjectCommands.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "measure/Graph.h"
#include "project/Files.h"

namespace vilo {
namespace {

// The map's name as the box gives it: the fixed name beside the program, the full path where
// the program is installed.
std::string MapMissing(const Places &places) {
    return "Невозможно открыть файл карты памяти " + (places.beside ? "/Memory_Map\\map.ini" : places.map.Path()) +
           "\rУбедитесь в правильности пути и имени файла.";
}

constexpr const char *kDropChanged =
    "         Текущий проект был изменён.\rХотите открыть новый проект с потерей всех данных?";
constexpr const char *kSaveBeforeClosing = "Проект был изменён. Сохранить изменения перед выходом?";

std::vector<std::string> Texts(const auto &views) { return {views.begin(), views.end()}; }

void ShowTableHeaders(Screen &screen) {
    screen.measure.SetHeaders(Grid::Table, Texts(kTableHeaders));
    screen.measure.SetHeaders(Grid::Table1, Texts(kTable1Headers));
    screen.measure.SetCell(Grid::Table, kPortColumn, std::string(kStartupPortCell));
}

// The project at the path becomes the current one: its name in the property file and the
// title.
void TakeProjectPath(Program &program, const std::string &path) {
    program.project.SetProjectFileName(path);
    WritePropFile(program.places.userDir, path, program.screen);
    program.screen.SetTitle(ProjectTitle(program.screen.Title(), path));
}

ProjectLoad Load(Program &program, const std::string &path) {
    return LoadProject(path, program.device, program.configTab, program.screen, program.project, program.commissioning);
}

}  // namespace

Startup FormShow(Program &program) {
    Screen &screen = program.screen;
    if (const MapLoad map = LoadMemoryMap(program.places.map.dir, program.places.map.name, program.map); !map) {
        screen.ShowError(map.result == MapLoad::Result::Refused ? map.problem : MapMissing(program.places));
        return Startup::MapMissing;
    }
    ShowTableHeaders(screen);
    screen.ShowPages();

    // The project is always opened from the program directory (installed: the user's folder,
    // made here when missing), whatever directory the remembered path names. A folder that
    // cannot be made shows when the property file is first written.
    std::error_code ignored;
    MakeUserDir(program.places, ignored);
    const std::string &dir = program.places.userDir;
    const std::string path = InProgramDir(dir, FileNamePart(ReadPropFile(dir)));
    screen.SetTitle(ProjectTitle(screen.Title(), path));
    program.project.SetProjectFileName(path);
    return Load(program, path) == ProjectLoad::Stopped ? Startup::ProjectStopped : Startup::Ready;
}

void NewProject(Program &program) {
    Screen &screen = program.screen;
    if (program.project.Changed() && !screen.Ask(kDropChanged)) return;
    program.measurement.RequestStop();
    TakeProjectPath(program, InProgramDir(program.places.userDir, kNewProject));
    screen.ShowPages();
    program.project.MarkProjectUnchanged();
    ResetDevice(program.device, screen);
    program.commissioning.Clear();
    ShowFoundDevice(program.device.Get(), screen);
    screen.config.SetAveragingText("0");
    // StartStop is up now: the chart empties at once, whether the job has ended yet or not.
    screen.measure.ClearChartLines();
    screen.measure.ClearTable();
    program.measurement.TableCleared();
    screen.SelectPage(Page::Link);
}

void OpenProject(Program &program) {
    Screen &screen = program.screen;
    const std::optional<std::string> path = screen.ChooseProjectToOpen(program.places.userDir);
    if (path) {
        screen.ShowPages();
        const ProjectLoad load = Load(program, *path);
        if (load == ProjectLoad::Stopped) return;  // the rest of the command does not run
        if (load == ProjectLoad::Loaded) program.measurement.RequestStop();
        TakeProjectPath(program, *path);
        program.project.MarkProjectUnchanged();
    }
    ClearChart(program);
}

bool SaveProjectAs(Program &program) {
    const std::optional<std::string> path = program.screen.ChooseProjectToSave(program.places.userDir);
    if (!path) return false;
    if (!SaveProject(*path, program.device.Get(), program.configTab.WindowValues(), program.commissioning,
                     program.screen)) return false;
    TakeProjectPath(program, *path);
    program.project.MarkProjectUnchanged();
    return true;
}

bool SaveCurrentProject(Program &program) {
    const bool saved = SaveProject(program.project.ProjectFileName(), program.device.Get(),
                                   program.configTab.WindowValues(), program.commissioning, program.screen);
    if (saved) program.project.MarkProjectUnchanged();
    return saved;
}

void CloseProgram(Program &program, const std::function<void()> &whileWaiting) {
    if (program.project.Changed() && program.screen.Ask(kSaveBeforeClosing))
        SaveProject(program.project.ProjectFileName(), program.device.Get(), program.configTab.WindowValues(),
                    program.commissioning, program.screen);
    program.StopAll(whileWaiting);
}

void ClearChart(Program &program) {
    if (!program.measurement.RequestClear()) program.screen.measure.ClearChartLines();
}

void EnterMeasurementPage(Program &program) {
    const TDevice device = program.device.Get();
    program.screen.measure.SetCell(Grid::Table, kPortColumn, device.ParentPort);
    program.screen.measure.SetCell(Grid::Table, kSerialColumn, device.ZNum);
}

}  // namespace vilo
