// SPDX-License-Identifier: GPL-3.0-or-later
// Vilo: the window of the configuration and monitoring program.
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "project/Places.h"
#include "project/Shared.h"
#include "ui/Answerer.h"
#include "ui/MainForm.h"
#include "ui/StartCheck.h"
#include "ui/StartWindow.h"
#include "ui/Widgets.h"

namespace {

// How long the start window stays before the main window shows.
constexpr int kStartWindowMs = 4000;

// Printed by --help; the version is printed instead by --version.
constexpr const char *kUsage = R"(usage: Vilo [--check-start | --version | --help]

Configuration and monitoring of VILO-10 transmitters.
  --check-start  start up with nobody at the screen (headless unless QT_QPA_PLATFORM says
                 otherwise), make a new project so that the property file is written, close;
                 prints the memory map, the help and the property file; exit status 0 when
                 all three were found
  --version      print the version
)";

// Compares each argument after the program name exactly, so an option counts wherever it stands.
bool Given(int argc, char **argv, std::string_view option) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] == option) return true;
    return false;
}

int Run(vilo::ui::TMainWindow &window, vilo::ui::Answerer &answerer) {
    // A missing map exits with 1 without entering the event loop. A stopped project shows the main
    // window at once, with no start window. Ready shows the start window first.
    switch (window.FormShow()) {
    case vilo::Startup::MapMissing: return 1;
    case vilo::Startup::ProjectStopped: window.show(); break;
    case vilo::Startup::Ready: {
        // The event loop runs while the start window shows.
        auto *start = new vilo::ui::TStartW(QGuiApplication::primaryScreen()->size().width(), answerer);
        // Centres the start window on the primary screen. For a 428 by 270 window on a 1920 by
        // 1080 screen, the point (959, 539) minus (213, 134) puts its corner at (746, 405).
        start->move(QGuiApplication::primaryScreen()->geometry().center() - start->rect().center());
        start->show();
        // With the window as context, the timer's lambda is dropped if the window goes first.
        // Otherwise it closes the start window and only then shows the main one.
        QTimer::singleShot(kStartWindowMs, &window, [start, &window] {
            start->CloseAndAdvise();
            window.show();
        });
        break;
    }
    }
    return QApplication::exec();
}

}  // namespace

int main(int argc, char **argv) {
    // Both options are handled before QApplication exists; when both are given, the usage text
    // wins.
    if (Given(argc, argv, "--help") || Given(argc, argv, "--version")) {
        std::cout << (Given(argc, argv, "--help") ? kUsage : "Vilo " VILO_VERSION "\n");
        return 0;
    }
    const bool check = Given(argc, argv, "--check-start");
    // The last argument 0 keeps a QT_QPA_PLATFORM already set, as the usage text says. It must be
    // set before QApplication picks its platform.
    if (check) setenv("QT_QPA_PLATFORM", "offscreen", 0);  // a display is not needed

    QApplication application(argc, argv);
    const vilo::Places places = vilo::FindPlaces(vilo::ProgramDirFromExecutable());
    if (check) {
        vilo::ui::ConsoleAnswerer answerer;
        vilo::ui::TMainWindow window(places, answerer);
        // In the check, CheckStart's result is the exit status and QApplication::exec is never
        // entered.
        return vilo::ui::CheckStart(window);
    }
    vilo::ui::DialogAnswerer answerer;
    vilo::ui::TMainWindow window(places, answerer);
    return Run(window, answerer);
}
