// SPDX-License-Identifier: GPL-3.0-or-later
// The program directory, titles, the changed state, the device record's reset and display.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "comm/Devices.h"
#include "support/RecordingView.h"
#include "project/Shared.h"

namespace {

using namespace vilo;

// Both '/' and '\' separate path parts, and a name with no separator is returned whole.
// ProjectTitle replaces an existing " - [name]" suffix instead of appending a second one.
TEST(SharedState, PathsAndTitles) {
    EXPECT_EQ(ProgramDirOf("/opt/vilo/bin/Vilo"), "/opt/vilo/bin");
    EXPECT_EQ(ProgramDirOf("C:\\Tools\\Cfg\\prog.exe"), "C:\\Tools\\Cfg");
    EXPECT_EQ(InProgramDir("/opt/vilo", "Default.prj"), "/opt/vilo/Default.prj");
    EXPECT_EQ(FileNamePart("C:\\Data\\pump.prj"), "pump.prj");
    EXPECT_EQ(FileNamePart("/home/u/x.prj"), "x.prj");
    EXPECT_EQ(FileNamePart("plain.prj"), "plain.prj");

    const std::string first = ProjectTitle("ВИЛО настройка", "C:\\Data\\pump.prj");
    EXPECT_EQ(first, "ВИЛО настройка - [pump.prj]");
    EXPECT_EQ(ProjectTitle(first, "D:\\x\\y.prj"), "ВИЛО настройка - [y.prj]");
    EXPECT_FALSE(ProgramDirFromExecutable().empty());
}

// Every call raises a pane event, repeated ones included, so two marks and one unmark give three
// events. The last call decides the state.
TEST(SharedState, ChangedStateShowsInTheProjectPane) {
    RecordingView view;
    Screen screen(view.AsViews());
    ProjectState project(screen);
    EXPECT_FALSE(project.Changed());
    project.MarkProjectChanged();
    project.MarkProjectChanged();
    project.MarkProjectUnchanged();
    EXPECT_FALSE(project.Changed());
    EXPECT_FALSE(view.ProjectChanged());
    EXPECT_EQ(view.EventsOf("Project: "),
              (std::vector<std::string>{"Проект изменён", "Проект изменён", "Нет изменений"}));
}

// The reset clears what belongs to a found device: presence, port, activity, serial number,
// averaging, info and plot points. The address, baud rate and configuration values such as TpH and
// PH survive. It also empties the device lines and covers the panels.
TEST(DeviceRecord, ResetKeepsAddressAndSettings) {
    RecordingView view;
    Screen screen(view.AsViews());
    DeviceRecord device;
    device.Update([](TDevice &d) {
        d = TDevice{.Present = true, .ParentPort = "COM2", .Address = "7", .Baudrate = 9600, .ActiveDevice = true,
                    .CountOfAU = "8", .ZNum = "1234", .Inf = "note", .TpH = -60, .PH = 250};
        d.PlotX.fill(5);
    });
    ResetDevice(device, screen);
    const TDevice d = device.Get();
    EXPECT_FALSE(d.Present);
    EXPECT_EQ(d.ParentPort, "");
    EXPECT_FALSE(d.ActiveDevice);
    EXPECT_EQ(d.ZNum, "0");
    EXPECT_EQ(d.CountOfAU, "0");
    EXPECT_EQ(d.Inf, "");
    EXPECT_EQ(d.PlotX[3], 0);
    EXPECT_EQ(d.Address, "7");
    EXPECT_EQ(d.Baudrate, 9600);
    EXPECT_EQ(d.TpH, -60);
    EXPECT_EQ(d.PH, 250);
    EXPECT_TRUE(view.DeviceLines().empty());
    EXPECT_TRUE(view.PanelsCovered());
}

// A rate missing from the baud list, such as 9650, gives index -1.
TEST(DeviceRecord, SpeedCode) {
    EXPECT_EQ(SpeedCode(5, kPressureKeyed), 21);  // 9600 with the pressure keyed in
    EXPECT_EQ(SpeedCode(BaudListIndex(19200), 0), 6);
    EXPECT_EQ(BaudListIndex(115200), 7);
    EXPECT_EQ(BaudListIndex(9650), -1);
}

// A present device fills the lines in a fixed order, enables the device pages and sends address,
// baud rate and averaging to the link fields. An absent one clears the lines, covers the panels
// and returns to the Link page.
TEST(DeviceRecord, ShowsTheFoundDeviceOrNone) {
    RecordingView view;
    Screen screen(view.AsViews());
    TDevice d{.Present = true, .ParentPort = "COM1", .Address = "3", .Baudrate = 9600, .CountOfAU = "8",
              .ZNum = "4321", .Version = "ошибка", .Nsensor = 12};
    ShowFoundDevice(d, screen);
    EXPECT_EQ(view.DeviceLines(),
              (std::vector<std::string>{"Найден прибор ВИЛО", "Порт: COM1", "Адрес: 3", "Скорость: 9600",
                                        "Заводской номер: 4321", "Число аппаратных усреднений: 8",
                                        "Номер сенсора: 12", "Версия: ошибка"}));
    EXPECT_FALSE(view.PanelsCovered());
    EXPECT_TRUE(view.DevicePagesEnabled());
    EXPECT_EQ(view.EventsOf("LinkFields: "), std::vector<std::string>{"3 9600 8"});

    d.Present = false;
    ShowFoundDevice(d, screen);
    EXPECT_TRUE(view.DeviceLines().empty());
    EXPECT_TRUE(view.PanelsCovered());
    EXPECT_FALSE(view.DevicePagesEnabled());
    EXPECT_EQ(view.ActivePage(), Page::Link);
}

}  // namespace

// Only 640, 800, 1024 and 1280 have a resolution text. Advice is given for 640, 800 and the
// unlisted 1000, but not for 1024, 1152, 1280 or 1600.
TEST(SharedState, StartWindowResolutionTextAndAdvice) {
    const std::vector<std::tuple<int, std::string, bool>> cases = {
        {640, "Screen resolution: 640x480", true},     {800, "Screen resolution: 800x600", true},
        {1024, "Screen resolution: 1024x768", false},  {1280, "Screen resolution: 1280x1024", false},
        {1152, "", false},                             {1600, "", false},
        {1000, "", true}};
    for (const auto &[width, text, advised] : cases) {
        EXPECT_EQ(vilo::ResolutionText(width), text) << width;
        EXPECT_EQ(vilo::ResolutionAdvised(width), advised) << width;
    }
}
