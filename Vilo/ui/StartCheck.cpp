// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/StartCheck.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <iostream>
#include <string>
#include <system_error>

#include "project/Files.h"
#include "project/IniFile.h"
#include "ui/MainForm.h"
#include "ui/Widgets.h"

namespace vilo::ui {
namespace {

// The project the property file remembers, or nothing when it cannot be read.
std::string RememberedProject(const std::string &propFile) {
    // LoadIniFile reports failure through its return value, and ReadString falls back to the given
    // default when DefFile/Name is missing. A missing file, an unreadable file and a file without
    // the key all give CheckStart the same fallback value.
    IniFile file;
    std::error_code error;
    return LoadIniFile(propFile, file, error) ? file.ReadString("DefFile", "Name", "") : "";
}

// Prints one line with the label and path, and marks it " (нет)" when absent. It returns the flag
// unchanged, so the caller can print and keep the result in a single step.
bool Report(const std::string &what, const std::string &path, bool found) {
    std::cout << what << ": " << path << (found ? "" : " (нет)") << std::endl;
    return found;
}

}  // namespace

// Carriage returns become spaces so a message prints as one stderr line. A Question gets " -> Нет"
// appended and yields false; every other box yields true.
bool ConsoleAnswerer::Show(QWidget *, Box box, const QString &text) {
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    std::cerr << ToStd(line) << (box == Box::Question ? " -> Нет" : "") << std::endl;
    return box != Box::Question;
}

// Every chooser returns nullopt, so callers take the path of a cancelled dialog.
std::optional<QString> ConsoleAnswerer::ChooseProject(QWidget *, bool, const QString &) { return std::nullopt; }
std::optional<QString> ConsoleAnswerer::ChooseChartFile(QWidget *, const QString &) { return std::nullopt; }
std::optional<QString> ConsoleAnswerer::ChooseReportFile(QWidget *, bool, const QString &) { return std::nullopt; }

std::optional<QString> ConsoleAnswerer::ChooseTrafficFile(QWidget *, const QString &) { return std::nullopt; }

// FormShow runs first; a missing memory map ends the check with 1 before anything is shown or
// printed. processEvents lets the events queued by showing the window be handled before the menu
// command runs.
int CheckStart(TMainWindow &window) {
    const Places &places = window.program().places;
    if (window.FormShow() == Startup::MapMissing) return 1;
    std::cout << LoadedMapText(places.map.Path()) << std::endl;
    window.show();
    QCoreApplication::processEvents();

    // Triggering "New_btn" makes the new project, and with it the property file that is read back
    // just below.
    window.findChild<QAction *>(QStringLiteral("New_btn"))->trigger();
    const std::string propFile = places.userDir + "/" + std::string(kPropFile);
    const bool written = RememberedProject(propFile) == window.program().project.ProjectFileName();
    // Both Reports are computed before they are combined, so the help line and the property-file
    // line are always both printed, even when the first check fails.
    const bool help = Report("Справка", places.helpFile, QFileInfo::exists(ToQ(places.helpFile)));
    const bool remembered = Report("Файл свойств", propFile, written);
    window.close();
    return help && remembered ? 0 : 1;
}

}  // namespace vilo::ui
