// SPDX-License-Identifier: GPL-3.0-or-later
// As found and as left against the simulated transmitter: the first read kept as found, a
// write read back and kept as left, and the report of a changed limit in HTML and in the text
// of its PDF.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "comm/ReadSettings.h"
#include "comm/ThreadS.h"
#include "device_line.h"
#include "project/Report.h"
#include "support/TempDir.h"

namespace {

using namespace vilo;
using vilosim::FaultKind;

// The speed-list index handed to WriteButtonClick. In the address-change tests the same index 5
// goes with 9600 baud, while 6 is 19200 and 7 is 115200.
constexpr int kNineSixHundred = 5;

// The text of a PDF as pdftotext gives it with its layout, or nothing when it failed.
std::string PdfText(const std::string &path) {
    // The path is wrapped in single quotes so that a directory with spaces stays one argument.
    // Stderr is dropped, so a missing pdftotext shows up only as empty text.
    const std::string command = "pdftotext -layout '" + path + "' - 2>/dev/null";
    // pclose is the deleter, so the pipe is closed and the child waited for on every return path.
    // If popen fails, the pointer holds null and the function returns an empty string.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string text;
    char buffer[4096];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) text.append(buffer, n);
    return text;
}

class AsFoundAsLeftTest : public DeviceLine {
protected:
    // A simulated transmitter at address 1 whose channel 1 upper limit is 20. The record is given
    // the same serial, sensor, averaging and version directly, without running a search.
    void StartTransmitter() {
        vilosim::DeviceConfig device{.address = 1, .serial = 4321, .sensor = 9, .averaging = 16};
        device.settings.tpb1 = 20.0f;  // channel 1, upper limit
        StartLine(device);
        Change([](TDevice &d) {
            d.ZNum = "4321";
            d.Nsensor = 9;
            d.CountOfAU = "16";
            d.Version = "1.0";
        });
    }

    Outcome Write() {
        // Starts as Stopped, so if the completion callback never runs, the result cannot pass as
        // success.
        Outcome written{Ending::Stopped};
        // WriteButtonClick returns an empty Outcome when the write has only been started. Its real
        // ending arrives through the callback, and JoinAll waits for the runner that delivers it.
        EXPECT_EQ(WriteButtonClick(ops(), kNineSixHundred, [&](const Outcome &end) { written = end; }), Outcome{});
        program().runners.JoinAll();
        return written;
    }

    vilo::testing::TempDir dir;
};

TEST_F(AsFoundAsLeftTest, AChangedLimitIsWrittenReadBackAndMarkedInTheReport) {
    StartTransmitter();
    // This read is what the commissioning record keeps as found. Its TpB comes from the
    // simulator's tpb1 of 20.
    ASSERT_EQ(ReadSettingsJob(ops()), Outcome{});
    const std::optional<SettingsSnapshot> found = program().commissioning.AsFound();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->device.TpB, 20);
    EXPECT_EQ(found->device.ZNum, "4321");

    // Only the record changes here, not the transmitter, so the write that follows carries 25
    // while the as-found record still holds 20.
    Change([](TDevice &d) { d.TpB = 25; });  // as the configuration page would
    EXPECT_EQ(Write(), Outcome{});

    const std::optional<SettingsSnapshot> left = program().commissioning.AsLeft();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->device.TpB, 25);
    EXPECT_EQ(left->device.CountOfAU, "16");
    EXPECT_TRUE(program().commissioning.LeftVerified());
    EXPECT_EQ(program().commissioning.AsFound()->device.TpB, 20);  // the read-back keeps it
    ASSERT_FALSE(view.ErrorLog().empty());
    EXPECT_EQ(view.ErrorLog().back(),
              "Проверка записи: значения, прочитанные из прибора, совпадают с записанными.");

    const ReportContent report = MakeReport(program().commissioning, Device(), "Петров П.П.",
                                            "Верхний предел поднят\nпо заявке №7", "13.12.2026 12:00:00");
    // TpB going from 20 to 25 is the only value that differs between as found and as left.
    EXPECT_EQ(report.differences, 1);
    std::string problem;
    ASSERT_TRUE(WriteReportHtml(report, dir / "report.html", problem)) << problem;
    ASSERT_TRUE(WriteReportPdf(report, dir / "report.pdf", problem)) << problem;

    const std::string html = vilo::testing::ReadBytes(dir / "report.html");
    EXPECT_NE(html.find("<tr class=\"differs\"><td>Канал 1: верхний предел</td><td>20</td><td>25</td>"
                        "<td class=\"mark\">≠</td></tr>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<th>Заводской номер</th><td>4321</td>"), std::string::npos);
    EXPECT_NE(html.find("Петров П.П."), std::string::npos);
    // The newline in the note becomes a <br> and the newline itself is kept after it.
    EXPECT_NE(html.find("Верхний предел поднят<br>\nпо заявке №7"), std::string::npos);

    const std::string text = PdfText(dir / "report.pdf");
    ASSERT_FALSE(text.empty()) << "pdftotext (poppler-utils) gave nothing";
    EXPECT_NE(text.find("Протокол наладки преобразователя ВИЛО-10"), std::string::npos) << text;
    EXPECT_NE(text.find("4321"), std::string::npos);
    EXPECT_NE(text.find("13.12.2026 12:00:00"), std::string::npos);
    EXPECT_NE(text.find("Петров П.П."), std::string::npos);
    EXPECT_NE(text.find("по заявке №7"), std::string::npos);
    // The changed limit's row with both values and the mark; an unchanged one without it.
    const auto line = [&](const std::string &label) {
        const std::size_t at = text.find(label);
        if (at == std::string::npos) return std::string();
        return text.substr(at, text.find('\n', at) - at);
    };
    const std::string changed = line("Канал 1: верхний предел");
    EXPECT_NE(changed.find("20"), std::string::npos) << changed;
    EXPECT_NE(changed.find("25"), std::string::npos) << changed;
    EXPECT_NE(changed.find("≠"), std::string::npos) << changed;
    const std::string same = line("Канал 1: нижний предел");
    EXPECT_EQ(same.find("≠"), std::string::npos) << same;
}

TEST_F(AsFoundAsLeftTest, AReadBackThatFailsKeepsNothingAsLeftAndIsNoSuccess) {
    StartTransmitter();
    ASSERT_EQ(ReadSettingsJob(ops()), Outcome{});
    // NoReply on command 8 for the TpB1 cell. The read before it has already answered, so the
    // fault only hits the read-back that follows the write.
    sim().add_fault(0, 0, {.kind = FaultKind::NoReply, .command = 8, .cell = CellOf("TpB1")});

    const Outcome written = Write();

    EXPECT_EQ(written.ending, Ending::Failed);
    EXPECT_NE(written.code, EX_OK);
    EXPECT_FALSE(program().commissioning.AsLeft());
    EXPECT_TRUE(program().commissioning.AsFound());
}

// No ReadSettingsJob runs, so there is no as-found record and the write skips its read-back.
TEST_F(AsFoundAsLeftTest, AWriteWithoutAnAsFoundRecordIsNotReadBack) {
    StartTransmitter();
    EXPECT_EQ(Write(), Outcome{});
    for (const std::string &request : Requests())
        EXPECT_EQ(request.find(";8;"), std::string::npos) << request;  // nothing read
    EXPECT_FALSE(program().commissioning.AsLeft());
}

}  // namespace
