// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/Files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <clocale>
#include <csignal>
#include <filesystem>
#include <functional>

#include "project/Cp1251.h"
#include "support/TempDir.h"
#include "support/RecordingView.h"

namespace vilo {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// A fixed time stamp handed to every save, so saved files can be compared byte for byte; it comes
// out as the DateTime line of kSampleProject, day, month and year followed by the time.
constexpr LocalDateTime kSavedAt{2026, 12, 11, 14, 5, 9};

// ---------------------------------------------------------------- memory map

// Every cell and parameter number the program sends is a whole number 0 .. 255, or the map
// is refused at load with its key, value and file named, and the map in use stays as it was.
TEST(MemoryMapFileTest, RefusesANumberThatIsNoByte) {
    // Each case gives a file, the key and value the refusal names, and the reason ending. A value
    // is cut to 5 characters before it is checked, so "123456" is named as "12345", which is still
    // above 255. The control character case replaces the default range reason with its own.
    const struct {
        const char *name;
        std::string file;
        std::string key, value;  // as the message names them
        std::string why = ", а не номером от 0 до 255.";
    } cases[] = {
        {"negative one-byte cell", "[Map]\nNSum=-1\n", "NSum раздела [Map]", "-1"},
        {"cut to a number beyond a byte", "[Map]\nspd=123456\n", "spd раздела [Map]", "12345"},
        {"text in a float cell", "[Map]\nZNum=\xE0\xE1\xE2\n", "ZNum раздела [Map]", "абв"},
        {"empty cell", "[Map]\nPgasLow=\n", "PgasLow раздела [Map]", ""},
        {"garbage map", std::string("[Map]\n") + "add=x\nspd=y\n", "add раздела [Map]", "x"},
        {"parameter beyond a byte", "[Cmd1Parameters]\nRh=256\n", "Rh раздела [Cmd1Parameters]", "256"},
        {"parameter with a sign", "[Cmd1Parameters]\nW=+3\n", "W раздела [Cmd1Parameters]", "+3"},
        {"control character in a key never sent", "[Map]\na0=1\x01\n", "a0 раздела [Map]", "1<01>",
         " с управляющим символом."},
    };
    // Each case gets its own TempDir, so no file written by one case is seen by the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteBytes(dir / "Memory_Map/map.ini", c.file);
        MemoryMap map;
        // A single seeded entry tells a refused load, which leaves the map alone, from one that
        // clears it or fills in every key.
        map.Map["NSum"] = "18";
        // The map is looked up under the program directory at the relative name kMemoryMapFile,
        // which these tests place at Memory_Map/map.ini.
        const MapLoad loaded = LoadMemoryMap(dir.Path(), kMemoryMapFile, map);
        EXPECT_EQ(loaded.result, MapLoad::Result::Refused);
        EXPECT_FALSE(loaded);
        // The message gives the full path, the key with its section, the value as cut, and the
        // reason.
        EXPECT_EQ(loaded.problem, "Ошибка в файле карты памяти " + (dir / "Memory_Map/map.ini") + ": ключ " + c.key +
                                      " задан значением \"" + c.value + "\"" + c.why);
        EXPECT_EQ(map.Map.size(), 1u);  // untouched
    }
}

// Keys and section names match in any letter case and with blanks trimmed. A cell the file lacks
// is "0", and Cmd1Parameters falls back to Rh 0, Tmpr 1, U 2 and W 3. A found cell keeps the
// spelling of kMapKeys, so "tph1" is stored as "TpH1".
TEST(MemoryMapFileTest, LoadsBothSectionsWithDefaultsAndCutValues) {
    const struct {
        const char *name;
        std::string file;
        // cells lists only the cells expected to differ from "0"; cmd1 lists the expected value of
        // each parameter it names.
        std::vector<std::pair<std::string, std::string>> cmd1, cells;  // expected, beyond "all 0"
    } cases[] = {
        {"no Map section: every cell 0",
         "[Cmd1Parameters]\r\nRh=10\r\nTmpr=11\r\nU=12\r\nW=13\r\n",
         {{"Rh", "10"}, {"Tmpr", "11"}, {"U", "12"}, {"W", "13"}},
         {}},
        {"long values cut to 5 characters",
         "[Map]\r\na0=123456\r\nc1=\xE0\xE1\xE2\xE3\xE4\xE5\xE6\r\nadd=007\r\n",  // абвгдеж
         {{"Rh", "0"}, {"Tmpr", "1"}, {"U", "2"}, {"W", "3"}},
         {{"a0", "12345"}, {"c1", "абвгд"}, {"add", "007"}}},
        {"Cmd1Parameters without W",
         "[Cmd1Parameters]\nRh=4\nTmpr=5\nU=6\n",
         {{"Rh", "4"}, {"Tmpr", "5"}, {"U", "6"}, {"W", "3"}},
         {}},
        {"other letter case, blanks, odd lines and empty values",
         "garbage before\n[MAP]\n  tph1 = 40 \nerr=\n???\n[cmd1parameters]\nw=9\n",
         {{"Rh", "0"}, {"Tmpr", "1"}, {"U", "2"}, {"W", "9"}},
         {{"TpH1", "40"}, {"err", ""}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteBytes(dir / "Memory_Map/map.ini", c.file);
        MemoryMap map;
        ASSERT_TRUE(LoadMemoryMap(dir.Path(), kMemoryMapFile, map));
        // After any successful load the map holds exactly one entry per name in kMapKeys, whatever
        // the file did or did not list.
        ASSERT_EQ(map.Map.size(), kMapKeys.size());
        // Each known cell is checked: it must be "0" unless the case lists it with another value.
        for (const auto key : kMapKeys) {
            std::string expected = "0";
            for (const auto &[name, value] : c.cells)
                if (name == key) expected = value;
            EXPECT_EQ(map.Map.at(std::string(key)), expected) << key;
        }
        // Exactly the four parameters Rh, Tmpr, U and W are present, whether or not the file's
        // section has them all.
        ASSERT_EQ(map.Cmd1Parameters.size(), 4u);
        for (const auto &[name, value] : c.cmd1) EXPECT_EQ(map.Cmd1Parameters.at(name), value) << name;
    }
}

// A missing file and a directory in the file's place both load nothing, and the seeded entry keeps
// its value.
TEST(MemoryMapFileTest, MissingOrUnreadableFileLoadsNothing) {
    TempDir dir;
    MemoryMap map;
    map.Map["spd"] = "21";
    EXPECT_FALSE(LoadMemoryMap(dir.Path(), kMemoryMapFile, map));
    std::filesystem::create_directories(dir / "Memory_Map/map.ini");  // a directory at its place
    EXPECT_FALSE(LoadMemoryMap(dir.Path(), kMemoryMapFile, map));
    EXPECT_EQ(map.Map.size(), 1u);
    EXPECT_EQ(map.Map["spd"], "21");
}

// ---------------------------------------------------------------- projects

class ProjectFileTest : public ::testing::Test {
protected:
    // A device whose every saved field differs from its default, with fields that are not saved.
    static TDevice SampleDevice() {
        TDevice d;
        d.Present = true;
        d.ParentPort = "COM3";
        d.Address = "12";
        d.Baudrate = 19200;
        d.EnableDevice = true;
        d.CountOfAU = "16";
        d.LCDmode = 2;
        d.ZNum = "40123";
        d.Nsensor = 7;
        d.Inf = "Датчик №1";
        d.TpH = 0.1;
        d.TpH1 = -2.5;
        d.TpB = 100000;
        d.TpB1 = 1.5E20;
        d.PH = 1E-6;
        d.Phigh = 12.5;
        d.Jcal = 4;
        d.Jcal1 = 1;
        // Besides Version, Gamma and PressureSourceFlag never reach the file either. The Gamma
        // line comes from the window's GammaText ("1.61", not 1.25), and the pressure source is
        // stored as the window's index.
        d.Version = "2.1";  // not saved
        d.J1min = 3;
        d.Gamma = 1.25;
        d.PressureSourceFlag = 16;
        return d;
    }
    // The window values map to the Tab3 keys: PressureSource to GetPressureIndex, StatusText to
    // Msg, OutputSignal to JIndex and GammaText to Gamma. Although ActivePage is 2, kSampleProject
    // expects At=0.
    static ProjectWindowValues SampleWindow() {
        return {.PressureSource = 1, .StatusText = "Прибор найден", .OutputSignal = 2, .GammaText = "1.61",
                .ActivePage = 2};
    }

    // The project of SampleDevice and SampleWindow, byte for byte.
    static constexpr std::string_view kSampleProject =
        "[Date_Time]\r\n"
        "DateTime=11.12.2026 14:05:09\r\n"
        "[Device1]\r\n"
        "ParentPort=COM3\r\n"
        "Address=12\r\n"
        "Baudrate=19200\r\n"
        "Present=-1\r\n"
        "ActiveDevice=0\r\n"
        "EnableDevice=-1\r\n"
        "CountOfAU=16\r\n"
        "LCDmode=2\r\n"
        "ZNum=40123\r\n"
        "Nsensor=7\r\n"
        "Inf=\xC4\xE0\xF2\xF7\xE8\xEA \xB9" "1\r\n"
        "TpH=0.1\r\n"
        "TpH1=-2.5\r\n"
        "TpB=100000\r\n"
        "TpB1=1.5E20\r\n"
        "PH=1E-6\r\n"
        "Phigh=12.5\r\n"
        "Plow=0\r\n"
        "Jcal=4\r\n"
        "Jcal1=1\r\n"
        "[Tab3]\r\n"
        "GetPressureIndex=1\r\n"
        "Msg=\xCF\xF0\xE8\xE1\xEE\xF0 \xED\xE0\xE9\xE4\xE5\xED\r\n"
        "JIndex=2\r\n"
        "Gamma=1.61\r\n"
        "[ActiveTab]\r\n"
        "At=0\r\n";

    // Matches the event the RecordingView logs for the overwrite question; the test appends the
    // queued answer, "Yes" or "No", to it.
    std::string OverwriteQuestion(const std::string &path) const {
        return "Ask: Файл " + path + " уже существует!?\r         Переписать его? -> ";
    }

    // Loads into the fixture's own record, configuration tab, screen and project state, so a test
    // can inspect each afterwards.
    ProjectLoad Load(const std::string &path) { return LoadProject(path, device, configTab, screen, project); }

    // The members are built in declaration order, and each later one takes a reference to an
    // earlier one. The screen wraps the view, the project state uses the screen, and the
    // configuration tab uses all three, so this order must be kept.
    TempDir dir;
    RecordingView view;
    Screen screen{view.AsViews()};
    DeviceRecord device;
    ProjectState project{screen};
    ConfigTab configTab{device, project, screen};
};

// An existing file loses its foreign section and its extra Device1 key. The result is exactly the
// four sections, in Windows-1251 with CR LF, true written as -1 and false as 0.
TEST_F(ProjectFileTest, SaveReplacesAFileWithExactlyTheFourSections) {
    const std::string path = dir / "pump.prj";
    WriteBytes(path, "[Other]\r\nkept=no\r\n[Device1]\r\nExtra=1\r\n");
    // The recorded view answers the one overwrite question with yes; no other question is
    // expected.
    view.QueueAnswers({true});
    ASSERT_TRUE(SaveProject(path, SampleDevice(), SampleWindow(), screen, kSavedAt));
    EXPECT_EQ(view.Events(), std::vector<std::string>{OverwriteQuestion(path) + "Yes"});
    EXPECT_EQ(ReadBytes(path), kSampleProject);

    const std::string fresh = dir / "new.prj";
    ASSERT_TRUE(SaveProject(fresh, SampleDevice(), SampleWindow(), screen, kSavedAt));
    // Saving to a path with no file asks nothing, so the event count stays at the one earlier
    // question.
    EXPECT_EQ(view.Events().size(), 1u);  // no question for a new file
    EXPECT_EQ(ReadBytes(fresh), kSampleProject);
}

// After a "No" the save returns false and the old file is not rewritten, even bytes that are no
// valid text.
TEST_F(ProjectFileTest, DeclinedOverwriteLeavesTheFileByteForByte) {
    const std::string path = dir / "pump.prj";
    const std::string old = "[Device1]\nParentPort=COM7\n\xFF\x98 odd bytes";
    WriteBytes(path, old);
    view.QueueAnswers({false});
    EXPECT_FALSE(SaveProject(path, SampleDevice(), SampleWindow(), screen, kSavedAt));
    EXPECT_EQ(view.Events(), std::vector<std::string>{OverwriteQuestion(path) + "No"});
    EXPECT_EQ(ReadBytes(path), old);
}

// Both a path under a plain file and a path under a missing folder report "нет такой папки". A
// directory standing at the target path gets its own reason, and it survives.
TEST_F(ProjectFileTest, FailedSaveReportsAndLosesNothing) {
    WriteBytes(dir / "plain-file", "not a directory");
    std::filesystem::create_directory(dir / "folder.prj");
    const struct {
        std::string path, reason;
    } cases[] = {
        {dir / "plain-file/pump.prj", "нет такой папки"},
        {dir / "missing/pump.prj", "нет такой папки"},
        {dir / "folder.prj", "на этом месте папка"},
    };
    for (const auto &c : cases) {
        view.ClearEvents();
        EXPECT_FALSE(SaveProject(c.path, SampleDevice(), SampleWindow(), screen, kSavedAt));
        EXPECT_EQ(view.EventsOf("Error: "), std::vector<std::string>{"Ошибка записи файла " + c.path + " (" + c.reason +
                                                                     ").\rПроект не сохранён."});
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.prj"));
    EXPECT_EQ(ReadBytes(dir / "plain-file"), "not a directory");
}

// Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with an error instead of ending the
// process. The 64-byte limit lets the 40-byte old file stand, but the new file, far longer than 64
// bytes, cannot be written whole.
TEST_F(ProjectFileTest, WriteFailingHalfwayLeavesTheOldFileWhole) {
    const std::string path = dir / "pump.prj";
    const std::string old(40, 'x');
    WriteBytes(path, old);
    // The file size limit stands for a full disk: the new file cannot get past 64 bytes.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool saved = SaveProject(path, SampleDevice(), SampleWindow(), screen, kSavedAt);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(view.EventsOf("Error: "),
              std::vector<std::string>{"Ошибка записи файла " + path + " (файл слишком велик).\rПроект не сохранён."});
    // Only pump.prj may remain: the new text went to a separate file that was removed after the
    // failure.
    int entries = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(entries, 1);  // the half-written file is gone
}

// A save followed by a load gives back every saved device field. The load also shows the window
// values, fills the configuration page and clears the changed mark.
TEST_F(ProjectFileTest, SavedProjectLoadsBackWithTheWindowValues) {
    const std::string path = dir / "pump.prj";
    ASSERT_TRUE(SaveProject(path, SampleDevice(), SampleWindow(), screen, kSavedAt));
    // Gamma is set on the record before the load; since projects do not carry it, the record keeps
    // 1.25.
    device.Update([](TDevice &d) { d.Gamma = 1.25; });  // not in projects: the record keeps it
    // The project is marked changed, so the test can see the finished load clear that mark.
    project.MarkProjectChanged();
    view.ClearEvents();
    ASSERT_EQ(Load(path), ProjectLoad::Loaded);

    const TDevice saved = SampleDevice(), d = device.Get();
    EXPECT_EQ(d.Present, saved.Present);
    EXPECT_EQ(d.ParentPort, saved.ParentPort);
    EXPECT_EQ(d.Address, saved.Address);
    EXPECT_EQ(d.Baudrate, saved.Baudrate);
    EXPECT_EQ(d.ActiveDevice, saved.ActiveDevice);
    EXPECT_EQ(d.EnableDevice, saved.EnableDevice);
    EXPECT_EQ(d.CountOfAU, saved.CountOfAU);
    EXPECT_EQ(d.LCDmode, saved.LCDmode);
    EXPECT_EQ(d.ZNum, saved.ZNum);
    EXPECT_EQ(d.Nsensor, saved.Nsensor);
    EXPECT_EQ(d.Inf, saved.Inf);
    EXPECT_EQ(d.TpH, saved.TpH);
    EXPECT_EQ(d.TpH1, saved.TpH1);
    EXPECT_EQ(d.TpB, saved.TpB);
    EXPECT_EQ(d.TpB1, saved.TpB1);
    EXPECT_EQ(d.PH, saved.PH);
    EXPECT_EQ(d.Phigh, saved.Phigh);
    EXPECT_EQ(d.Plow, saved.Plow);
    EXPECT_EQ(d.Jcal, saved.Jcal);
    EXPECT_EQ(d.Jcal1, saved.Jcal1);
    // GetPressureIndex=1 turns the flag to 0 here; in ProjectWithOnlyAPortLoadsTheDefaults index 0
    // turns it to 16.
    EXPECT_EQ(d.PressureSourceFlag, 0);  // "Измерение" was saved

    const ProjectWindowValues shown = view.ProjectValues();
    EXPECT_EQ(shown.PressureSource, 1);
    EXPECT_EQ(shown.StatusText, "Прибор найден");
    EXPECT_EQ(view.Status(), "Прибор найден");
    EXPECT_EQ(shown.OutputSignal, 2);
    EXPECT_EQ(shown.GammaText, "1.61");
    // The page comes from the file's At=0, not from the window's 2 at save time.
    EXPECT_EQ(shown.ActivePage, 0);
    EXPECT_TRUE(view.DevicePagesEnabled());
    EXPECT_FALSE(view.KeyboardPressureEdits());
    EXPECT_EQ(view.ConfigPage().Gamma, "1.25");  // the fill puts the record's gamma in
    EXPECT_EQ(view.ConfigPage().Channel1Quantity, 4);
    EXPECT_FALSE(view.ProjectChanged());
    EXPECT_FALSE(project.Changed());
}

// A project edited in an editor that saves UTF-8 loads with its texts as they were typed and is
// saved in Windows-1251 with CR LF, byte for byte the project it stands for; a character that
// Windows-1251 has not refuses it with the key and the file named, never as a "?".
TEST_F(ProjectFileTest, ProjectSavedAsUtf8LoadsItsTextsOrIsRefused) {
    // The sample is turned into UTF-8 and given an Inf that Windows-1251 can hold. With every CR
    // removed, it reads as a file from an editor that uses LF line ends.
    const std::string edited = dir / "edited.prj", saved = dir / "saved.prj";
    std::string utf8 = Cp1251ToUtf8(kSampleProject);
    utf8.replace(utf8.find("Датчик №1"), std::string_view("Датчик №1").size(), "Датчик И");
    std::erase(utf8, '\r');
    WriteBytes(edited, utf8);
    ASSERT_EQ(Load(edited), ProjectLoad::Loaded);
    EXPECT_EQ(device.Get().Inf, "Датчик И");
    EXPECT_EQ(view.ProjectValues().StatusText, "Прибор найден");

    // Saving the loaded values back writes Windows-1251 with CR LF again.
    ASSERT_TRUE(SaveProject(saved, device.Get(), view.ProjectValues(), screen, kSavedAt));
    std::string bytes(kSampleProject);
    // 9 bytes are replaced: six letters, a blank, and the two characters "№1" of the old Inf.
    bytes.replace(bytes.find("\xC4\xE0\xF2\xF7\xE8\xEA \xB9" "1"), 9, "\xC4\xE0\xF2\xF7\xE8\xEA \xC8");
    EXPECT_EQ(ReadBytes(saved), bytes);

    // A character outside Windows-1251 stops the load, and the message shows the value as UTF-8,
    // exactly as it was typed.
    std::string foreign = utf8;
    foreign.replace(foreign.find("Датчик И"), std::string_view("Датчик И").size(), "Датчик ✓");
    WriteBytes(edited, foreign);
    view.ClearEvents();
    EXPECT_EQ(Load(edited), ProjectLoad::Stopped);
    EXPECT_EQ(view.EventsOf("Error: "),
              std::vector<std::string>{"Ошибка в проекте " + edited +
                                       ": значение ключа Inf \"Датчик ✓\" содержит символ, которого нет в кодировке "
                                       "Windows-1251."});
}

// The [other] section's ParentPort is not taken; only the device section counts. Names match in
// any case and values are trimmed. Booleans accept "1", "True" and "false"; integers accept
// leading zeros and "+", and floats accept a leading point. Unknown keys are skipped.
TEST_F(ProjectFileTest, ReadsAProjectWrittenByAnotherProgram) {
    const std::string path = dir / "hand.prj";
    // 150 one-byte Windows-1251 letters; they are loaded as UTF-8 and cut to 100 letters.
    const std::string inf150(150, '\xE6');  // ж
    WriteBytes(path,
               "; edited by hand\n"
               "[other]\nParentPort=COM8\n"
               "\n"
               "[DEVICE1]\n"
               "parentport = COM5 \n"
               "address=12345\n"
               "BAUDRATE=  115200\n"
               "present=1\n"
               "ActiveDevice=True\n"
               "EnableDevice=false\n"
               "countofau=\n"
               "LCDMODE=65535\n"
               "ZNum=123456789012\n"
               "Nsensor=0065535\n"
               "Inf=" + inf150 + "\n"
               "TpH=1E-6\n"
               "tph1=1.5e20\n"
               "TpB=-0.5\n"
               "TpB1=100000\n"
               "PH=100000.0\n"
               "Phigh=+7\n"
               "Plow=.25\n"
               "Jcal=+4\n"
               "Jcal1=0\n"
               "Unknown=ignored\n"
               "\n"
               "[tab3]\n"
               "msg=\xD1\xE2\xFF\xE7\xFC \xE5\xF1\xF2\xFC\n"  // Связь есть
               "JIndex=1\n"
               "gamma=2,5\n"
               "[activetab]\n"
               "AT=2\n");
    ASSERT_EQ(Load(path), ProjectLoad::Loaded);

    const TDevice d = device.Get();
    EXPECT_EQ(d.ParentPort, "COM5");
    // Address keeps only its first 3 characters, so "12345" becomes "123".
    EXPECT_EQ(d.Address, "123");
    EXPECT_EQ(d.Baudrate, 115200);
    EXPECT_TRUE(d.Present);
    EXPECT_TRUE(d.ActiveDevice);
    EXPECT_FALSE(d.EnableDevice);
    // An empty value stays empty; the default is used only when the key is absent.
    EXPECT_EQ(d.CountOfAU, "");
    EXPECT_EQ(d.LCDmode, 65535);
    // ZNum is cut to 10 characters, so "123456789012" becomes "1234567890".
    EXPECT_EQ(d.ZNum, "1234567890");
    EXPECT_EQ(d.Nsensor, 65535);
    std::string inf100;
    for (int i = 0; i < 100; ++i) inf100 += "ж";
    EXPECT_EQ(d.Inf, inf100);
    EXPECT_EQ(d.TpH, 1E-6);
    EXPECT_EQ(d.TpH1, 1.5E20);
    EXPECT_EQ(d.TpB, -0.5);
    EXPECT_EQ(d.TpB1, 100000);
    EXPECT_EQ(d.PH, 100000);
    EXPECT_EQ(d.Phigh, 7);
    EXPECT_EQ(d.Plow, 0.25);
    EXPECT_EQ(d.Jcal, 4);
    EXPECT_EQ(d.Jcal1, 0);

    const ProjectWindowValues shown = view.ProjectValues();
    EXPECT_EQ(shown.StatusText, "Связь есть");
    EXPECT_EQ(shown.OutputSignal, 1);
    EXPECT_EQ(shown.GammaText, "2,5");  // a text, as typed
    EXPECT_EQ(shown.ActivePage, 2);     // a found device keeps the page of the file
    EXPECT_TRUE(view.DevicePagesEnabled());
}

TEST_F(ProjectFileTest, ProjectWithOnlyAPortLoadsTheDefaults) {
    // Non-default values are placed in the record first, so every key missing from the file can be
    // seen to fall back to its default.
    device.Update([](TDevice &d) {
        d.Present = true;
        d.Address = "7";
        d.Baudrate = 300;
        d.TpH = 5;
        d.Jcal = 3;
        d.Gamma = 1.5;  // not in projects: the fill shows it
        d.PressureSourceFlag = 0;
    });
    const std::string path = dir / "port.prj";
    WriteBytes(path, "[Device1]\r\nParentPort=COM3\r\n");
    ASSERT_EQ(Load(path), ProjectLoad::Loaded);

    const TDevice d = device.Get();
    EXPECT_EQ(d.ParentPort, "COM3");
    // Defaults of a missing key: Address "0", Baudrate 9600, all three flags false, numbers 0,
    // ZNum "0" and Inf empty.
    EXPECT_EQ(d.Address, "0");
    EXPECT_EQ(d.Baudrate, 9600);
    EXPECT_FALSE(d.Present || d.ActiveDevice || d.EnableDevice);
    EXPECT_EQ(d.TpH, 0);
    EXPECT_EQ(d.Jcal, 0);
    EXPECT_EQ(d.ZNum, "0");
    EXPECT_EQ(d.Inf, "");
    // "GetPressureIndex" 0 selects "Клавиатура" although the flag was 0: the flag follows.
    EXPECT_EQ(d.PressureSourceFlag, 16);
    EXPECT_TRUE(view.KeyboardPressureEdits());
    EXPECT_EQ(view.ConfigPage().PressureSource, 0);

    const ProjectWindowValues shown = view.ProjectValues();
    EXPECT_EQ(shown.StatusText, "");
    // With no Tab3 section, GammaText shows "1.61" and the status text stays empty.
    EXPECT_EQ(shown.GammaText, "1.61");
    EXPECT_EQ(shown.ActivePage, 0);
    EXPECT_EQ(view.ActivePage(), Page::Link);  // no device: the first page
    EXPECT_FALSE(view.DevicePagesEnabled());
    EXPECT_EQ(view.ConfigPage().Gamma, "1.5");
    EXPECT_FALSE(view.ProjectChanged());
}

// The load resets the record and reads keys in file order until one fails. Keys read before the
// failing one stay in the record; later ones never arrive. No window values, configuration page or
// unchanged mark are shown.
TEST_F(ProjectFileTest, ValueThatDoesNotConvertOrIsRefusedStopsTheLoadAtItsKey) {
    const std::string bad = dir / "bad.prj";
    // Builds the refusal text for a value that converts but does not fit; conversion failures use
    // the plain messages listed in the cases.
    const auto refused = [&](const char *key, const char *shown, const char *why) {
        return "Ошибка в проекте " + bad + ": значение ключа " + key + " \"" + shown + "\" " + why + ".";
    };
    const struct {
        const char *key, *value;
        std::string message;
        bool laterKeysLoaded;  // the Device1 keys after it (checked at "Jcal1")
        bool statusShown;      // "Msg" was read before the key
    } cases[] = {
        {"Baudrate", "", "'' is not a valid integer value", false, false},
        {"Present", "yes", "'yes' is not a valid boolean value", false, false},
        {"TpH", "0,5", "'0,5' is not a valid floating point value", false, false},
        {"Jcal", "1.0", "'1.0' is not a valid integer value", false, false},
        {"GetPressureIndex", "x", "'x' is not a valid integer value", true, false},
        {"JIndex", "1.5", "'1.5' is not a valid integer value", true, true},
        {"At", "first", "'first' is not a valid integer value", true, true},
        // Nothing is kept in a field it does not fit, and no control character is taken.
        {"Jcal", "257", refused("Jcal", "257", "не число от 0 до 255"), false, false},
        {"Jcal1", "-1", refused("Jcal1", "-1", "не число от 0 до 255"), false, false},
        {"LCDmode", "65536", refused("LCDmode", "65536", "не число от 0 до 65535"), false, false},
        {"TpB1", "1E39", refused("TpB1", "1E39", "не число одинарной точности"), false, false},
        {"CountOfAU", "1\x01", refused("CountOfAU", "1<01>", "содержит управляющий символ"), false, false},
        {"Inf", "a\x98" "b", refused("Inf", "a\xEF\xBF\xBD" "b", "содержит символ, которого нет в кодировке Windows-1251"),
         false, false},
        {"Gamma", "1\x7F", refused("Gamma", "1<7F>", "содержит управляющий символ"), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key + std::string("=") + c.value);
        // PlotX is not in projects, so finding it zeroed after the load proves the record was
        // reset before reading began.
        device.Update([](TDevice &d) { d = TDevice{.Present = true, .Address = "9", .PlotX = {1, 2, 3, 4}, .Jcal1 = 3}; });
        project.MarkProjectChanged();
        view.ClearEvents();

        std::string text(kSampleProject);
        // The search starts at a line start, so "\nJcal=" cannot match inside "\nJcal1=", nor
        // "\nTpH=" inside "\nTpH1=".
        const std::string line = "\n" + std::string(c.key) + "=";
        const auto at = text.find(line) + line.size();
        // The old value is replaced up to the CR that ends its line, keeping the line end.
        text.replace(at, text.find('\r', at) - at, c.value);
        WriteBytes(bad, text);
        EXPECT_EQ(Load(bad), ProjectLoad::Stopped);

        EXPECT_EQ(view.EventsOf("Error: "), std::vector<std::string>{c.message});
        EXPECT_EQ(device.Get().PlotX, (std::array<double, 4>{}));  // the record was reset first
        // ParentPort, Address, Baudrate and Present come in this order, so a failure at Baudrate
        // or Present leaves Present false from the reset.
        const bool presentRead = std::string_view(c.key) != "Baudrate" && std::string_view(c.key) != "Present";
        EXPECT_EQ(device.Get().Present, presentRead);  // false from the reset until it is read
        EXPECT_EQ(device.Get().Address, "12");  // read before the failing key
        // Jcal1 is the last Device1 key. A failure in Tab3 or ActiveTab comes after it, so its 1
        // is loaded; a failure at Jcal1 or earlier leaves 3.
        EXPECT_EQ(device.Get().Jcal1, c.laterKeysLoaded ? 1 : 3);
        // Msg comes after GetPressureIndex and before JIndex and At, so only a failure at those
        // last two follows a shown status.
        EXPECT_EQ(view.EventsOf("Status: ").size(), c.statusShown ? 1u : 0u);
        EXPECT_TRUE(view.EventsOf("ProjectValues: ").empty());
        EXPECT_TRUE(view.EventsOf("ConfigPage: ").empty());
        EXPECT_TRUE(project.Changed());  // the unchanged mark does not come
    }
}

// A file that is no project is refused before anything of it is taken: a write from it would
// otherwise go to the defaults' port and address.
TEST_F(ProjectFileTest, AFileThatIsNoProjectIsRefusedAndChangesNothing) {
    // Unlike a stopped load, a file without [Device1] is refused before the reset, so the record
    // and the changed mark stay untouched.
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"binary", std::string("\x7F" "ELF\x02\x01\x00\x00\xFF\xFE[\x00]\r\n", 14)},
        {"garbage", "hello\nAddress=7\n[Device2]\nParentPort=COM3\n"},
        {"no device section", "[Tab3]\r\nMsg=x\r\n[ActiveTab]\r\nAt=0\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        device.Update([](TDevice &d) { d = TDevice{.Present = true, .Address = "9", .ZNum = "555"}; });
        project.MarkProjectChanged();
        view.ClearEvents();
        const std::string path = dir / "not.prj";
        WriteBytes(path, c.bytes);

        EXPECT_EQ(Load(path), ProjectLoad::Stopped);

        EXPECT_EQ(view.Events(),
                  std::vector<std::string>{"Error: Файл " + path + " не является проектом: в нём нет раздела [Device1]."});
        EXPECT_EQ(device.Get().ZNum, "555");
        EXPECT_TRUE(device.Get().Present);
        EXPECT_TRUE(project.Changed());
    }
}

TEST_F(ProjectFileTest, MissingOrUnreadableFileChangesNothing) {
    device.Update([](TDevice &d) { d.Present = true, d.ZNum = "555"; });
    const std::string missing = dir / "Default.prj";
    // A missing file only warns and returns Missing, leaving the record alone.
    EXPECT_EQ(Load(missing), ProjectLoad::Missing);
    EXPECT_EQ(view.Events(), std::vector<std::string>{"Warn: Файла " + missing + " не существует!?"});

    view.ClearEvents();
    const std::string pipe = dir / "pipe.prj";
    // A FIFO stands in the project's place; it is refused as not a regular file, and the record
    // keeps its values.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(Load(pipe), ProjectLoad::Stopped);
    EXPECT_EQ(view.Events(),
              std::vector<std::string>{"Error: Ошибка чтения файла " + pipe + " (это не обычный файл)."});
    EXPECT_TRUE(device.Get().Present);
    EXPECT_EQ(device.Get().ZNum, "555");
}

// Under ru_RU.UTF-8 the decimal point is a comma. Both saving and loading still have to use a
// point, and the locale is put back to "C" before any check runs.
TEST_F(ProjectFileTest, NumbersKeepTheirPointUnderADecimalCommaLocale) {
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8")) GTEST_SKIP() << "ru_RU.UTF-8 is not available";
    TDevice sample = SampleDevice();
    sample.TpH = 12.5;
    const std::string path = dir / "comma.prj";
    const bool saved = SaveProject(path, sample, SampleWindow(), screen, kSavedAt);
    const std::string bytes = ReadBytes(path);
    const ProjectLoad loaded = Load(path);
    std::setlocale(LC_ALL, "C");

    ASSERT_TRUE(saved);
    EXPECT_NE(bytes.find("\r\nTpH=12.5\r\n"), std::string::npos);
    ASSERT_EQ(loaded, ProjectLoad::Loaded);
    EXPECT_EQ(device.Get().TpH, 12.5);
}

// ---------------------------------------------------------------- property file

TEST(PropFileTest, RemembersTheProjectAndFallsBackToTheDefault) {
    TempDir dir;
    RecordingView view;
    Screen screen(view.AsViews());
    const std::string defaultProject = dir / "Default.prj";
    // Without a property file, the answer is Default.prj in the program directory.
    EXPECT_EQ(ReadPropFile(dir.Path()), defaultProject);  // no property file

    const std::string project = dir / "pump.prj";
    // The property file is written whole with CR LF: the Date_Time section first, then DefFile
    // with the remembered path.
    ASSERT_TRUE(WritePropFile(dir.Path(), project, screen, {2026, 2, 1, 9, 5, 3}));
    EXPECT_EQ(ReadBytes(dir / "VILO_prop.inf"),
              "[Date_Time]\r\nDateTime=01.02.2026 09:05:03\r\n[DefFile]\r\nName=" + project + "\r\n");
    // The path read back is the remembered one only when that project exists; until then
    // Default.prj is returned.
    EXPECT_EQ(ReadPropFile(dir.Path()), defaultProject);  // remembered, but never saved
    WriteBytes(project, "");
    EXPECT_EQ(ReadPropFile(dir.Path()), project);
    EXPECT_TRUE(view.Events().empty());
}

// An existing file is edited in place. The other lines keep their bytes and LF ends, the key keeps
// its spelling "NAME" in "[deffile]", and the Cyrillic path is written in Windows-1251. The
// missing Date_Time section is added at the end with CR LF.
TEST(PropFileTest, UpdatesInPlaceKeepingOtherEntries) {
    TempDir dir;
    RecordingView view;
    Screen screen(view.AsViews());
    WriteBytes(dir / "VILO_prop.inf",
               "; another program's notes\n"
               "[Window]\n"
               "Left=100\n"
               "\n"
               "[deffile]\n"
               "NAME=C:\\Vilo\\old.prj\n"
               "Recent=C:\\Vilo\\older.prj\n");
    ASSERT_TRUE(WritePropFile(dir.Path(), "/home/u/Проект.prj", screen, kSavedAt));
    EXPECT_EQ(ReadBytes(dir / "VILO_prop.inf"),
              "; another program's notes\n"
              "[Window]\n"
              "Left=100\n"
              "\n"
              "[deffile]\n"
              "NAME=/home/u/\xCF\xF0\xEE\xE5\xEA\xF2.prj\n"
              "Recent=C:\\Vilo\\older.prj\n"
              "[Date_Time]\r\n"
              "DateTime=11.12.2026 14:05:09\r\n");
}

// "<dir>" in a case is replaced by the test's own temporary directory before use. A Windows path
// is returned as it stands when a project of the same file name exists in the program directory;
// otherwise the answer is Default.prj.
TEST(PropFileTest, ReadsTheRememberedPathOnlyWhenItsProjectExists) {
    const struct {
        const char *name;
        std::string file;      // the property file ("<dir>" stands for the program directory)
        bool projectInDir;     // "pump.prj" exists in the program directory
        std::string expected;  // "<dir>" as above
    } cases[] = {
        {"Windows path, same name in the program directory", "[DefFile]\r\nName=C:\\Vilo\\pump.prj\r\n", true,
         "C:\\Vilo\\pump.prj"},
        {"Windows path, no such name", "[DefFile]\r\nName=C:\\Vilo\\pump.prj\r\n", false, "<dir>/Default.prj"},
        {"this directory's project, other case", "[DEFFILE]\nname=<dir>/pump.prj\n", true, "<dir>/pump.prj"},
        {"deleted project", "[DefFile]\nName=<dir>/pump.prj\n", false, "<dir>/Default.prj"},
        {"empty name", "[DefFile]\nName=\n", true, "<dir>/Default.prj"},
        {"no DefFile section", "[Date_Time]\nDateTime=x\n", true, "<dir>/Default.prj"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Replaces only the first "<dir>"; every case holds at most one.
        const auto inDir = [&](std::string text) {
            if (const auto at = text.find("<dir>"); at != std::string::npos) text.replace(at, 5, dir.Path());
            return text;
        };
        WriteBytes(dir / "VILO_prop.inf", inDir(c.file));
        if (c.projectInDir) WriteBytes(dir / "pump.prj", "");
        const std::string read = ReadPropFile(dir.Path());
        EXPECT_EQ(read, inDir(c.expected));
        // FileNamePart takes the last component after either "\\" or "/", so both path styles give
        // "pump.prj".
        EXPECT_EQ(FileNamePart(read), c.projectInDir && read != dir / "Default.prj" ? "pump.prj" : "Default.prj");
    }
}

TEST(PropFileTest, FileThatCannotBeReadOrWrittenIsReportedAndKept) {
    TempDir dir;
    RecordingView view;
    Screen screen(view.AsViews());
    WriteBytes(dir / "plain-file", "x");
    // The program directory is a plain file here, so the property file under it cannot be written.
    EXPECT_FALSE(WritePropFile(dir / "plain-file", "/p.prj", screen, kSavedAt));

    // A FIFO at the property file's place is kept, not replaced. Reading refuses it as not a
    // regular file, so ReadPropFile falls back to Default.prj.
    ASSERT_EQ(::mkfifo((dir / "VILO_prop.inf").c_str(), 0600), 0);
    EXPECT_FALSE(WritePropFile(dir.Path(), "/p.prj", screen, kSavedAt));
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "VILO_prop.inf"));  // not replaced: it may hold more
    EXPECT_EQ(ReadPropFile(dir.Path()), dir / "Default.prj");

    // The write failure and the read failure are each reported once, in the order they happened.
    EXPECT_EQ(view.EventsOf("Error: "),
              (std::vector<std::string>{
                  "Ошибка записи файла " + dir / "plain-file/VILO_prop.inf" + " (нет такой папки).",
                  "Ошибка чтения файла " + dir / "VILO_prop.inf" + " (это не обычный файл).",
              }));
}

}  // namespace
}  // namespace vilo
