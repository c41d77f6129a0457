// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and the project commands in a program directory of their own, with the questions
// answered both ways through the recorder, and closing while operations run on a simulated line.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>

#include "comm/DeviceSearch.h"
#include "comm/ThreadS.h"
#include "project/ProjectCommands.h"
#include "support/RecordingView.h"
#include "support/TempDir.h"
#include "vilosim.h"

namespace vilo {
namespace {

using namespace std::chrono_literals;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// The recorder logs the whole event: the "Ask:" prefix, then the question, which itself starts
// with spaces and breaks its line with a CR. The test compares it character for character with "
// -> No" or " -> Yes" appended.
constexpr const char *kDropQuestion =
    "Ask:          Текущий проект был изменён.\rХотите открыть новый проект с потерей всех данных?";
// EventsOf strips the "Ask: " prefix, so the close test puts it back before comparing with this
// text.
constexpr const char *kCloseQuestion = "Ask: Проект был изменён. Сохранить изменения перед выходом?";

// A project as the program writes it, with a found device on COM3 and window values.
constexpr const char *kPumpProject =
    "[Date_Time]\r\nDateTime=01.02.2026 09:05:03\r\n"
    "[Device1]\r\nParentPort=COM3\r\nAddress=7\r\nBaudrate=19200\r\nPresent=1.0\r\nActiveDevice=0\r\n"
    "EnableDevice=0\r\nCountOfAU=8\r\nLCDmode=1\r\nZNum=4321\r\nNsensor=12\r\nInf=\r\nTpH=-60\r\nTpH1=-40\r\n"
    "TpB=20\r\nTpB1=60\r\nPH=101325\r\nPhigh=1000\r\nPlow=0\r\nJcal=0\r\nJcal1=4\r\n"
    "[Tab3]\r\nGetPressureIndex=0\r\nMsg=\xCF\xF0\xE8\xE1\xEE\xF0\r\nJIndex=2\r\nGamma=1.61\r\n"
    "[ActiveTab]\r\nAt=0\r\n";

// Each test gets a fresh temporary directory holding a copy of the shipped memory map. The program
// treats that directory as its program directory, so the property file and the default projects
// are read and written there.
class ProjectCommandsTest : public ::testing::Test {
protected:
    // Some tests call this again part way through. That rewrites the map, restoring it after a
    // removal, and replaces the program. The directory's other files and the recorder's events
    // stay.
    void SetUp() override {
        WriteBytes(dir / "Memory_Map/map.ini", ReadBytes(std::string(VILO_SOURCE_ROOT) + "/Memory_Map/map.ini"));
        // The program reports through the recorder's views, so every title, warning and question
        // becomes an event the tests can read.
        program = std::make_unique<Program>(view.AsViews(), dir.Path());
    }

    // Start-up, then a clean record of events.
    void Start() {
        // Start-up produces its own title, warning and header events. Clearing them leaves the
        // record holding only what the test's commands produce.
        ASSERT_EQ(FormShow(*program), Startup::Ready);
        view.ClearEvents();
    }

    // Takes the text after "Name=" up to the next CR. For "[DefFile]\r\nName=C:\\x\\pump.prj\r\n"
    // it gives "C:\\x\\pump.prj", and without a "Name=" key it gives "". Without a closing CR, the
    // length npos minus the offset still exceeds the text, so the rest of the text is taken.
    std::string RememberedProject() const {
        const std::string text = ReadBytes(dir / "VILO_prop.inf");
        const auto at = text.find("Name=");
        return at == std::string::npos ? "" : text.substr(at + 5, text.find('\r', at) - at - 5);
    }

    // Members are destroyed in reverse order. The program goes first, before the recorder it
    // writes to and the directory it works in.
    TempDir dir;
    RecordingView view;
    std::unique_ptr<Program> program;
};

// With neither the property file nor Default.prj present, start-up still ends Ready, titled with
// Default.prj, after a single warning about the missing file.
TEST_F(ProjectCommandsTest, FirstStartWithoutPropertyFileOrDefaultProject) {
    EXPECT_EQ(FormShow(*program), Startup::Ready);
    EXPECT_EQ(view.Title(), "ВИЛО настройка - [Default.prj]");
    EXPECT_EQ(view.EventsOf("Warn: "), std::vector<std::string>{"Файла " + dir / "Default.prj" + " не существует!?"});
    EXPECT_EQ(view.Headers(Grid::Table)[2], "W код");
    EXPECT_EQ(view.Headers(Grid::Table1), (std::vector<std::string>{"Код АЦП", "Р, КПа"}));
    EXPECT_EQ(view.Cell(Grid::Table, 0), "COM-1");
    EXPECT_TRUE(view.PagesShown());
    EXPECT_EQ(view.ActivePage(), Page::Configuration);  // the initial controls stay
    EXPECT_EQ(program->project.ProjectFileName(), dir / "Default.prj");
    // This value comes from the map copied in SetUp, which shows that the map was loaded from the
    // program directory.
    EXPECT_EQ(program->map.Cell("ZNum"), "24");
    // Start-up alone writes no property file; only the project commands remember a name.
    EXPECT_FALSE(std::filesystem::exists(dir / "VILO_prop.inf"));
}

// The remembered path points into another directory, yet the project opened is the file of that
// name in the program directory.
TEST_F(ProjectCommandsTest, StartOpensTheRememberedProjectFromTheProgramDirectory) {
    WriteBytes(dir / "pump.prj", kPumpProject);
    WriteBytes(dir / "VILO_prop.inf", "[DefFile]\r\nName=C:\\Elsewhere\\pump.prj\r\n");
    EXPECT_EQ(FormShow(*program), Startup::Ready);
    EXPECT_EQ(view.Title(), "ВИЛО настройка - [pump.prj]");
    EXPECT_EQ(program->project.ProjectFileName(), dir / "pump.prj");
    EXPECT_TRUE(program->device.Get().Present);  // "Present=1.0" is a boolean too
    EXPECT_EQ(program->device.Get().ParentPort, "COM3");
    EXPECT_EQ(view.Status(), "Прибор");
    EXPECT_FALSE(program->project.Changed());
    EXPECT_TRUE(view.EventsOf("Warn: ").empty());
}

// Two start-ups in one test. The first has no map and ends before any page is shown. The second
// has a project whose Baudrate is not an integer, so the load stops.
TEST_F(ProjectCommandsTest, StartEndsWithoutTheMemoryMapAndStopsOnABadProject) {
    std::filesystem::remove(dir / "Memory_Map/map.ini");
    EXPECT_EQ(FormShow(*program), Startup::MapMissing);
    EXPECT_EQ(view.EventsOf("Error: "),
              std::vector<std::string>{"Невозможно открыть файл карты памяти /Memory_Map\\map.ini\r"
                                       "Убедитесь в правильности пути и имени файла."});
    EXPECT_FALSE(view.PagesShown());

    // The recorder is not cleared here, so the second start-up's error is checked with back().
    SetUp();
    WriteBytes(dir / "Default.prj", "[Device1]\r\nBaudrate=fast\r\n");
    EXPECT_EQ(FormShow(*program), Startup::ProjectStopped);
    EXPECT_EQ(view.EventsOf("Error: ").back(), "'fast' is not a valid integer value");
}

// New asks only when the project is marked changed. Answering No leaves the changed mark.
// Answering Yes resets the device's found state and the windows but keeps its settings.
TEST_F(ProjectCommandsTest, NewAsksOnlyForAChangedProjectAndNoKeepsEverything) {
    Start();
    NewProject(*program);  // unchanged: no question
    EXPECT_TRUE(view.EventsOf("Ask: ").empty());
    EXPECT_EQ(view.Title(), "ВИЛО настройка - [New.prj]");
    // New remembers the new name in the property file without creating the project file.
    EXPECT_EQ(RememberedProject(), dir / "New.prj");
    EXPECT_FALSE(std::filesystem::exists(dir / "New.prj"));  // remembered, not written

    program->project.MarkProjectChanged();
    // With no choice queued the chooser is cancelled, so the project stays marked changed and the
    // next New must ask.
    SaveProjectAs(*program);  // cancelled chooser: nothing
    view.ClearEvents();
    view.QueueAnswers({false});
    NewProject(*program);
    EXPECT_EQ(view.Events(), std::vector<std::string>{std::string(kDropQuestion) + " -> No"});
    EXPECT_TRUE(program->project.Changed());

    program->device.Update([](TDevice &d) { d.Present = true; d.TpH = -55; });
    view.QueueAnswers({true});
    NewProject(*program);
    EXPECT_FALSE(program->project.Changed());
    EXPECT_FALSE(program->device.Get().Present);
    EXPECT_EQ(program->device.Get().TpH, -55);  // settings stay; only the reset fields change
    EXPECT_EQ(view.ActivePage(), Page::Link);
    EXPECT_EQ(view.AveragingText(), "0");
    // Each reset step must happen once only; a duplicated clear would count 2.
    const auto events = view.Events();
    for (const char *event : {"Chart cleared", "Table cleared", "Project: Нет изменений"})
        EXPECT_EQ(std::count(events.begin(), events.end(), event), 1) << event;
}

// The cancelled open still clears the chart. The two queued choices feed the two later OpenProject
// calls in turn: an existing project, then a missing one.
TEST_F(ProjectCommandsTest, OpenLoadsAndRemembersOrOnlyClearsTheChartWhenCancelled) {
    Start();
    OpenProject(*program);  // no choice queued: cancelled
    // The chooser opens in the program directory, as the event text shows.
    EXPECT_EQ(view.Events(), (std::vector<std::string>{"Open chooser in " + dir.Path() + ": cancelled", "Chart cleared"}));

    TempDir elsewhere;
    WriteBytes(elsewhere / "pump.prj", kPumpProject);
    view.QueueChoices({elsewhere / "pump.prj", elsewhere / "gone.prj"});
    OpenProject(*program);
    EXPECT_EQ(view.Title(), "ВИЛО настройка - [pump.prj]");
    // Unlike start-up's lookup, a chosen project is remembered with its full path in the other
    // directory.
    EXPECT_EQ(RememberedProject(), elsewhere / "pump.prj");
    EXPECT_EQ(program->device.Get().Address, "7");

    OpenProject(*program);  // a missing project is still recorded with its title
    EXPECT_EQ(view.EventsOf("Warn: ").back(), "Файла " + elsewhere / "gone.prj" + " не существует!?");
    EXPECT_EQ(view.Title(), "ВИЛО настройка - [gone.prj]");
    EXPECT_EQ(program->project.ProjectFileName(), elsewhere / "gone.prj");
    // The missing project only changes the file name and title; the device record keeps the values
    // loaded from pump.prj.
    EXPECT_EQ(program->device.Get().Address, "7");  // the record stays as it was
}

TEST_F(ProjectCommandsTest, SaveAsOntoAnExistingFileAsksAndNoKeepsTitleAndState) {
    Start();
    program->project.MarkProjectChanged();
    const std::string target = dir / "pump.prj";
    WriteBytes(target, "old");
    // Each SaveProjectAs call consumes one choice and one overwrite answer: first No, then Yes.
    view.QueueChoices({target, target});
    view.QueueAnswers({false, true});

    EXPECT_FALSE(SaveProjectAs(*program));
    EXPECT_EQ(ReadBytes(target), "old");
    EXPECT_EQ(view.Title(), "ВИЛО настройка - [Default.prj]");
    EXPECT_TRUE(program->project.Changed());

    EXPECT_TRUE(SaveProjectAs(*program));
    EXPECT_NE(ReadBytes(target), "old");
    EXPECT_EQ(view.Title(), "ВИЛО настройка - [pump.prj]");
    EXPECT_EQ(RememberedProject(), target);
    EXPECT_FALSE(program->project.Changed());
}

// A soft file-size limit makes the save's write fail part way. The test requires the old 4096
// bytes to survive, and the project to stay marked changed with one error shown.
TEST_F(ProjectCommandsTest, AFailedSaveKeepsTheOldFileAndTheChangedState) {
    Start();
    const std::string target = dir / "Default.prj";
    const std::string old(4096, 'x');
    WriteBytes(target, old);
    program->project.MarkProjectChanged();
    // Only the soft limit is lowered and the hard limit is kept, so the process may raise it back
    // afterwards.
    rlimit previous{}, limited{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    limited = previous;
    limited.rlim_cur = 100;  // the new file cannot grow past this
    // Writing past the limit raises SIGXFSZ, whose default action ends the process. Ignoring it
    // first turns the overlong write into a failing call. The limit is restored before the
    // handler, so nothing can raise the signal in between.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool saved = SaveCurrentProject(*program);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadBytes(target), old);
    EXPECT_TRUE(program->project.Changed());
    EXPECT_EQ(view.EventsOf("Error: ").size(), 1u);
}

// Window values set before a save come back after an open, except the active page.
TEST_F(ProjectCommandsTest, TheWindowValuesRoundTripThroughSaveAndOpen) {
    Start();
    program->configTab.PressureSourceSelected(kMeasuredItem);
    program->configTab.OutputSignalSelected(2);
    program->configTab.GammaTyped("1.7");
    program->screen.ShowStatus("Прибор найден");
    const ProjectWindowValues saved = program->configTab.WindowValues();
    // The first choice answers the save chooser; the second is left for the OpenProject below.
    view.QueueChoices({dir / "values.prj", dir / "values.prj"});
    ASSERT_TRUE(SaveProjectAs(*program));

    // These values are changed after the save, so the open has to restore them.
    program->configTab.OutputSignalSelected(0);
    program->screen.ShowStatus("");
    OpenProject(*program);
    ProjectWindowValues expected = saved;
    expected.ActivePage = 0;  // a saved project always opens on the first page
    EXPECT_EQ(view.ProjectValues(), expected);
    EXPECT_EQ(view.Status(), "Прибор найден");
    // The fill that ends the load puts the record's gamma into the edit.
    EXPECT_EQ(program->configTab.WindowValues().OutputSignal, 2);
    EXPECT_EQ(program->configTab.WindowValues().PressureSource, kMeasuredItem);
}

TEST_F(ProjectCommandsTest, ClosingAsksForAChangedProjectOnly) {
    Start();
    CloseProgram(*program);
    EXPECT_TRUE(view.EventsOf("Ask: ").empty());

    // No comes first because the directory outlives SetUp. A Default.prj written in the Yes round
    // would still be there in any later round and change its start-up.
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save);
        SetUp();
        Start();
        program->project.MarkProjectChanged();
        view.QueueAnswers({save});
        CloseProgram(*program);
        EXPECT_EQ(view.EventsOf("Ask: ").size(), 1u);
        EXPECT_EQ("Ask: " + view.EventsOf("Ask: ").front(), std::string(kCloseQuestion) + (save ? " -> Yes" : " -> No"));
        EXPECT_EQ(std::filesystem::exists(dir / "Default.prj"), save);
    }
}

// ---- Closing while operations run on a simulated line

class ClosingTest : public ProjectCommandsTest {
protected:
    // One simulated line COM1 with a single device. The port directory is published before
    // start-up, then the record is replaced by a found device at address 1, 9600 baud, with PH
    // 200. Every other field takes its default.
    void StartLine(vilosim::DeviceConfig device) {
        vilosim::Config config;
        config.lines.push_back({.name = "COM1", .devices = {std::move(device)}});
        sim = std::make_unique<vilosim::Simulator>(std::move(config));
        sim->start();
        setenv("DEVLINK_PORT_DIR", sim->port_dir().c_str(), 1);
        Start();
        program->device.Update([](TDevice &d) {
            d = TDevice{.Present = true, .ParentPort = "COM1", .Address = "1", .Baudrate = 9600, .CountOfAU = "8",
                        .PH = 200};
        });
    }

    // The program goes first so that its running operations stop while the simulated line still
    // exists. The variable is removed so that no later test sees a directory that is gone.
    void TearDown() override {
        program.reset();
        sim.reset();
        unsetenv("DEVLINK_PORT_DIR");
    }

    // Closes and checks that nothing is left running to touch the view.
    void CloseAndExpectEverythingStopped() {
        // Timed from the call, to check that closing returns within the limit.
        const auto start = std::chrono::steady_clock::now();
        CloseProgram(*program);
        // Bounded by the step in progress: at most a few of the protocol's timeouts.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_FALSE(program->measurement.JobAlive());
        EXPECT_EQ(program->runners.Running(), 0u);
        EXPECT_FALSE(program->activity.measuring);
        // Counted before destroying the program: any event added afterwards would come from
        // something still running.
        const std::size_t events = view.Events().size();
        program.reset();  // nothing else runs: destroying the program adds nothing either
        EXPECT_EQ(view.Events().size(), events);
    }

    std::unique_ptr<vilosim::Simulator> sim;
};

TEST_F(ClosingTest, DuringAMeasurement) {
    StartLine({.address = 1});
    ASSERT_TRUE(program->measurement.Start({}));
    // Twelve log entries make two measurement cycles, so the measurement is well under way when
    // closing starts.
    ASSERT_TRUE(sim->wait_for_log(0, 12, 5s));  // two cycles
    CloseAndExpectEverythingStopped();
    EXPECT_EQ(view.EventsOf("Measurement running: ").back(), "0");
}

TEST_F(ClosingTest, DuringASearch) {
    // The device sits at 200 while the search covers 0 to 100, so every address tried waits out
    // its timeout.
    StartLine({.address = 200});  // far beyond the addresses tried first: every one times out
    SearchButtonClick(program->Context(), {.firstPortIndex = 0, .lastPortIndex = 0, .firstAddress = 0, .lastAddress = 100});
    ASSERT_TRUE(sim->wait_for_log(0, 1, 5s));  // the first address is being tried
    CloseAndExpectEverythingStopped();
    // Fewer than five requests means the search did not go on trying addresses after the close.
    EXPECT_LT(sim->log(0).size(), 5u);  // stopped before the next address or soon after
    EXPECT_EQ(view.EventsOf("Search running: ").back(), "0");
}

// The 20 ms latency keeps a value in progress when the close comes. The queued Yes answers the
// write's confirmation. Index 5 is 9600 baud.
TEST_F(ClosingTest, DuringAWriteEndsAfterTheValueInProgress) {
    StartLine({.address = 1, .latency = 20ms});
    std::optional<Outcome> written;
    std::atomic<bool> ended{false};
    view.QueueAnswers({true});
    ASSERT_TRUE(WriteButtonClick(program->Context(), 5, [&](const Outcome &outcome) {
                    written = outcome;
                    ended = true;
                }).Succeeded());
    ASSERT_TRUE(sim->wait_for_log(0, 2, 5s));  // the first value is being written
    CloseAndExpectEverythingStopped();
    ASSERT_TRUE(ended);
    EXPECT_EQ(written->ending, Ending::Stopped);
    // Whole values only: the gas pressure's four cells hold 200 as a single.
    const auto cells = sim->cells(0, 0);
    // The first of the four cells holding the gas pressure, in the simulator's own map.
    const int first = vilosim::MemoryMap::builtin().cell("Pgas");
    const std::uint32_t bits = SingleBits(200.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cells[static_cast<std::size_t>(first + i)], (bits >> (8 * i)) & 0xFF) << i;
    // A stopped write adds no error-log line.
    EXPECT_EQ(view.EventsOf("ErrorLog: "), std::vector<std::string>{});
}

}  // namespace
}  // namespace vilo
