// SPDX-License-Identifier: GPL-3.0-or-later
// The settings as found and as left: kept in a project beside what it already holds, compared
// row by row, a write's read-back judged as the transmitter keeps values, and the report's HTML.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/Commissioning.h"
#include "project/Files.h"
#include "project/Report.h"
#include "support/RecordingView.h"
#include "support/TempDir.h"

namespace {

using namespace vilo;
using vilo::testing::ReadBytes;
using vilo::testing::TempDir;
using vilo::testing::WriteBytes;

// The save time given to each save; its fields match the DateTime line already in kOldProject,
// which the byte-for-byte re-save in the first test depends on.
constexpr LocalDateTime kSavedAt{2026, 12, 11, 14, 5, 9};

// A project as an earlier version of the program wrote it (its Gamma as the record has it: the
// page shows the record's own gamma after a load).
constexpr std::string_view kOldProject =
    "[Date_Time]\r\nDateTime=11.12.2026 14:05:09\r\n"
    "[Device1]\r\nParentPort=COM3\r\nAddress=12\r\nBaudrate=19200\r\nPresent=-1\r\nActiveDevice=0\r\n"
    "EnableDevice=0\r\nCountOfAU=16\r\nLCDmode=2\r\nZNum=40123\r\nNsensor=7\r\nInf=\r\nTpH=0.1\r\nTpH1=-2.5\r\n"
    "TpB=100\r\nTpB1=60\r\nPH=101325\r\nPhigh=12.5\r\nPlow=0\r\nJcal=4\r\nJcal1=1\r\n"
    "[Tab3]\r\nGetPressureIndex=1\r\nMsg=\r\nJIndex=0\r\nGamma=0\r\n"
    "[ActiveTab]\r\nAt=0\r\n";

// A present transmitter with identity and channel limits set; tests copy it and change single
// fields, so each comparison touches only the settings a test names.
TDevice Transmitter() {
    TDevice d;
    d.Present = true;
    d.ParentPort = "COM3";
    d.Address = "12";
    d.Baudrate = 19200;
    d.ZNum = "40123";
    d.Nsensor = 7;
    d.Version = "ВИЛО 2.1";
    d.CountOfAU = "16";
    d.TpH = -60;
    d.TpB = 20;
    d.TpH1 = -40;
    d.TpB1 = 60;
    d.Jcal = 4;
    d.PH = 101325;
    d.Gamma = 1;
    return d;
}

class CommissioningTest : public ::testing::Test {
protected:
    // Every load goes through the fixture's shared device, config tab, screen and project state,
    // so a second load in one test overwrites what the first left there.
    ProjectLoad Load(const std::string &path, CommissioningRecord &record) {
        return LoadProject(path, device, configTab, screen, project, record);
    }

    // Members are built in declaration order: screen takes the view's views, project takes screen,
    // and configTab takes device, project and screen, so this order must stay.
    TempDir dir;
    RecordingView view;
    Screen screen{view.AsViews()};
    DeviceRecord device;
    ProjectState project{screen};
    ConfigTab configTab{device, project, screen};
};

TEST_F(CommissioningTest, AnOldProjectLoadsWithoutRecordsAndSavesBackByteForByte) {
    const std::string path = dir / "old.prj";
    WriteBytes(path, kOldProject);
    CommissioningRecord record;
    record.NoteSettingsRead(Transmitter(), "01.01.2026 00:00:00");  // another project's, dropped by the load
    ASSERT_EQ(Load(path, record), ProjectLoad::Loaded);
    EXPECT_FALSE(record.AsFound());
    EXPECT_FALSE(record.AsLeft());

    // Supplies one yes answer for a question the save may put through the view; the empty error
    // log afterwards shows nothing else was reported.
    view.QueueAnswers({true});
    ASSERT_TRUE(SaveProject(path, device.Get(), configTab.WindowValues(), record, screen, kSavedAt));
    EXPECT_EQ(ReadBytes(path), kOldProject);
    EXPECT_TRUE(view.ErrorLog().empty());
}

TEST_F(CommissioningTest, BothRecordsRoundTripInSectionsOfTheirOwn) {
    CommissioningRecord record;
    TDevice found = Transmitter();
    found.TpH = 0.1;  // a single's value, kept exactly
    // The first read becomes the as-found record and returns true; a later read, as on the next
    // line, returns false and leaves it unchanged, which the saved DateTime below confirms.
    ASSERT_TRUE(record.NoteSettingsRead(found, "10.12.2026 09:00:00"));
    EXPECT_FALSE(record.NoteSettingsRead(Transmitter(), "10.12.2026 09:30:00"));  // the same transmitter
    TDevice left = found;
    left.TpB = 25;
    left.Address = "3";
    record.SetAsLeft(left, "10.12.2026 10:00:00", true);

    const std::string path = dir / "site.prj";
    // Window values are empty here, so only the device and the two records decide the
    // commissioning sections written.
    ASSERT_TRUE(SaveProject(path, found, {}, record, screen, kSavedAt));
    const std::string bytes = ReadBytes(path);
    const std::size_t asFound = bytes.find("[AsFound]\r\nDateTime=10.12.2026 09:00:00\r\n");
    ASSERT_NE(asFound, std::string::npos) << bytes;
    EXPECT_GT(asFound, bytes.find("[ActiveTab]"));  // after everything an older program reads
    EXPECT_NE(bytes.find("[AsLeft]\r\nDateTime=10.12.2026 10:00:00\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("Verified=-1\r\n"), std::string::npos);

    CommissioningRecord loaded;
    ASSERT_EQ(Load(path, loaded), ProjectLoad::Loaded);
    EXPECT_EQ(loaded.AsFound(), record.AsFound());
    EXPECT_EQ(loaded.AsLeft(), record.AsLeft());
    EXPECT_TRUE(loaded.LeftVerified());
    EXPECT_EQ(loaded.AsFound()->device.Version, "ВИЛО 2.1");

    // A damaged section is named and not taken; the project and the other section still load.
    std::string damaged = bytes;
    // "TpB=25" occurs only in the as-left section, since the as-found TpB is 20, so this edit
    // damages that one section alone.
    damaged.replace(damaged.find("TpB=25"), 6, "TpB=x5");
    WriteBytes(path, damaged);
    // Loading into the same record replaces both sections: as-found comes back, as-left is
    // dropped, and exactly one error names the damaged section.
    ASSERT_EQ(Load(path, loaded), ProjectLoad::Loaded);
    EXPECT_TRUE(loaded.AsFound());
    EXPECT_FALSE(loaded.AsLeft());
    ASSERT_EQ(view.ErrorLog().size(), 1u);
    EXPECT_NE(view.ErrorLog()[0].find("[AsLeft]"), std::string::npos);
}

TEST(CommissioningRowsTest, MarkOnlyTheSettingsThatDiffer) {
    TDevice found = Transmitter();
    TDevice left = found;
    left.TpB = 25;
    left.LCDmode = 2;
    left.PressureSourceFlag = 16;
    const std::vector<SettingRow> rows =
        CompareSettings(SettingsSnapshot{"a", found}, SettingsSnapshot{"b", left});
    std::vector<std::string> differing;
    for (const SettingRow &row : rows)
        if (row.differs) differing.push_back(row.key + ": " + row.found + " -> " + row.left);
    // The rows keep CompareSettings' own order rather than alphabetical order, and enumerated
    // settings appear as their labels rather than raw numbers, so this list checks both.
    EXPECT_EQ(differing, (std::vector<std::string>{"TpB: 20 -> 25", "PressureSourceFlag: Измерение -> Клавиатура",
                                                    "LCDmode: ПЕРВЫЙ КАНАЛ -> ПОПЕРЕМЕННО"}));
    // With no as-left snapshot, no row is marked and every left column stays empty.
    for (const SettingRow &row : CompareSettings(SettingsSnapshot{"a", found}, std::nullopt)) {
        EXPECT_FALSE(row.differs);
        EXPECT_TRUE(row.left.empty());
    }
}

TEST(CommissioningRowsTest, AReadBackIsJudgedAsTheTransmitterKeepsValues) {
    TDevice written = Transmitter();
    written.TpH = 0.1;  // goes out as the nearest single
    TDevice read = written;
    // The read-back holds the single-precision value, which must count as equal to the double that
    // was written.
    read.TpH = static_cast<float>(0.1);
    // "016" and "16" must count as equal.
    read.CountOfAU = "016";
    EXPECT_TRUE(WriteMismatches(written, read).empty());

    // Each of the three changes below is a real difference; 59.5 against 60 is not rounding.
    read.TpB1 = 59.5;
    read.Jcal1 = 2;
    read.CountOfAU = "8";
    // The messages follow WriteMismatches' own order, not the order the fields were changed above.
    EXPECT_EQ(WriteMismatches(written, read),
              (std::vector<std::string>{"Число аппаратных усреднений: записано 16, прибор хранит 8",
                                        "Канал 2: верхний предел: записано 60, прибор хранит 59.5",
                                        "Канал 2: измеряемая величина: записано 0, прибор хранит 2"}));
}

TEST(ReportHtmlTest, EveryTextIsEscapedAndDifferencesAreMarked) {
    CommissioningRecord record;
    TDevice found = Transmitter();
    found.Version = "<b>&";
    record.NoteSettingsRead(found, "10.12.2026 09:00:00");
    TDevice left = found;
    left.TpB = 25;
    record.SetAsLeft(left, "10.12.2026 10:00:00", true);

    // A default TDevice is the second argument; the two text arguments carry quotes, markup, an
    // ampersand and a newline so the escaping can be checked.
    const ReportContent report =
        MakeReport(record, TDevice{}, "Иванов \"И.\" <script>", "строка 1\nстрока 2 & <i>", "13.12.2026 12:00:00");
    // Only TpB differs between the two records, so the report counts one difference.
    EXPECT_EQ(report.differences, 1);
    const std::string html = ReportHtml(report);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_EQ(html.find("<i>"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_NE(html.find("Иванов &quot;И.&quot; &lt;script&gt;"), std::string::npos);
    // The newline in the text becomes a line-break tag followed by the newline, after the rest has
    // been escaped.
    EXPECT_NE(html.find("строка 1<br>\nстрока 2 &amp; &lt;i&gt;"), std::string::npos);
    EXPECT_NE(html.find("<td>&lt;b&gt;&amp;</td>"), std::string::npos);  // the version
    EXPECT_NE(html.find("<tr class=\"differs\"><td>Канал 1: верхний предел</td><td>20</td><td>25</td>"),
              std::string::npos);
    // An unchanged row has no differs class and an empty mark cell.
    EXPECT_NE(html.find("<td>Канал 1: нижний предел</td><td>-60</td><td>-60</td><td class=\"mark\"></td>"),
              std::string::npos);
    // A single quote becomes a numeric entity.
    EXPECT_EQ(EscapeHtml("a'b"), "a&#39;b");
}

}  // namespace
