// SPDX-License-Identifier: GPL-3.0-or-later
// The real window against simulated transmitters, for QTest: a program directory of its own
// with the shipped memory map, a simulator publishing its lines as the library's port
// directory, and an answerer that takes its answers from a script and records every box.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "support/TempDir.h"
#include "ui/Answerer.h"
#include "ui/MainForm.h"
#include "vilosim.h"

namespace vilo::ui::testing {

// Every box shown is recorded in order in shown. Each question and each file choice takes the
// front of its own queue, so a test must queue answers in the order the window will ask for them.
class ScriptedAnswerer : public Answerer {
public:
    struct Box {
        Answerer::Box kind;
        QString text;
    };
    // Notice, Warning and Error boxes return true, like an OK press, and leave answers untouched;
    // a Question with nothing queued returns false, the same as No.
    bool Show(QWidget *, Answerer::Box box, const QString &text) override {
        shown.push_back({box, text});
        if (box != Answerer::Box::Question) return true;
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // An empty queue gives nullopt, which the window takes as a cancelled dialog. A queued nullopt
    // also cancels but uses up its slot, so a test can script a cancel followed by a real choice;
    // the chart, traffic and report choosers below work the same way.
    std::optional<QString> ChooseProject(QWidget *, bool, const QString &) override {
        if (choices.empty()) return std::nullopt;
        const std::optional<QString> choice = choices.front();
        choices.pop_front();
        return choice;
    }
    std::optional<QString> ChooseChartFile(QWidget *, const QString &) override {
        if (chartFiles.empty()) return std::nullopt;
        const std::optional<QString> choice = chartFiles.front();
        chartFiles.pop_front();
        return choice;
    }
    std::optional<QString> ChooseTrafficFile(QWidget *, const QString &) override {
        if (trafficFiles.empty()) return std::nullopt;
        const std::optional<QString> choice = trafficFiles.front();
        trafficFiles.pop_front();
        return choice;
    }
    std::optional<QString> ChooseReportFile(QWidget *, bool, const QString &) override {
        if (reportFiles.empty()) return std::nullopt;
        const std::optional<QString> choice = reportFiles.front();
        reportFiles.pop_front();
        return choice;
    }
    // Keeps the order in which the boxes were shown, so last() is the most recent box of that
    // kind, as the traffic test uses for the link check's notice.
    QStringList Texts(Answerer::Box kind) const {
        QStringList texts;
        for (const Box &box : shown)
            if (box.kind == kind) texts << box.text;
        return texts;
    }

    std::deque<bool> answers;
    std::deque<std::optional<QString>> choices;
    std::deque<std::optional<QString>> chartFiles;
    std::deque<std::optional<QString>> trafficFiles;
    std::deque<std::optional<QString>> reportFiles;
    std::vector<Box> shown;
};

// One window in a program directory of its own, optionally on a simulated line COM1.
struct WindowFixture {
    // Copies the map.ini from the source tree so the window loads the shipped memory map. With
    // devices, all of them go on the one line COM1, and the simulator's port directory is exported
    // through DEVLINK_PORT_DIR, overwriting any earlier value. With no devices, sim stays null.
    explicit WindowFixture(std::vector<vilosim::DeviceConfig> devices = {}) {
        vilo::testing::WriteBytes(dir / "Memory_Map/map.ini",
                                  vilo::testing::ReadBytes(std::string(VILO_SOURCE_ROOT) + "/Memory_Map/map.ini"));
        if (!devices.empty()) {
            vilosim::Config config;
            config.lines.push_back({.name = "COM1", .devices = std::move(devices)});
            sim = std::make_unique<vilosim::Simulator>(std::move(config));
            sim->start();
            setenv("DEVLINK_PORT_DIR", sim->port_dir().c_str(), 1);
        }
    }
    // The window is closed and destroyed before the simulator it talks to, and the variable is
    // removed only after both are gone.
    ~WindowFixture() {
        if (window) window->close();  // stops whatever runs, as closing does
        window.reset();
        sim.reset();
        unsetenv("DEVLINK_PORT_DIR");
    }

    // Each call replaces any earlier window; Find may only be called after this.
    TMainWindow &Open() {
        window = std::make_unique<TMainWindow>(vilo::Places::Beside(dir.Path()), answerer);
        return *window;
    }

    template <typename W>
    W *Find(const char *name) const {
        // Searches all descendants by object name and type; null when none matches.
        return window->findChild<W *>(QString::fromLatin1(name));
    }

    // Declared first, so it exists before the constructor body writes into it and is destroyed
    // after the window and the simulator.
    vilo::testing::TempDir dir;
    ScriptedAnswerer answerer;
    std::unique_ptr<vilosim::Simulator> sim;
    std::unique_ptr<TMainWindow> window;
};

}  // namespace vilo::ui::testing
