// SPDX-License-Identifier: GPL-3.0-or-later
// vilo-cli report: the commissioning report of a project (settings as found and as left) as
// HTML and PDF.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "cli/Commands.h"
#include "cli/ConsoleView.h"
#include "cli/Options.h"
#include "cli/Ports.h"
#include "project/Files.h"
#include "project/Program.h"
#include "project/Report.h"

namespace vilo::cli {
namespace {

// All fields are optional for the parser. Report checks the required ones itself and throws
// UsageError, which gives the usage exit status.
struct ReportOptions {
    std::optional<std::string> project, html, pdf, engineer, remarks;
};

int Report(const ReportOptions &options) {
    if (!options.project) throw UsageError("report wants --project");
    if (!options.html && !options.pdf) throw UsageError("report wants --html FILE, --pdf FILE or both");

    ConsoleView view(false);
    NoConfigView noConfigPage;
    NoMeasureView noMeasurePage;
    Program program({view, view, noConfigPage, noMeasurePage}, FindPlaces(ProgramDirFromExecutable()));
    // Any load result other than Loaded ends with failure before any report file is touched.
    if (LoadProject(*options.project, program.device, program.configTab, program.screen, program.project,
                    program.commissioning) != ProjectLoad::Loaded)
        return kFailure;
    // One of the two records is enough to make a report. Only a project with neither is refused.
    if (!program.commissioning.AsFound() && !program.commissioning.AsLeft()) {
        std::cerr << "В проекте " << *options.project
                  << " нет настроек прибора «как найдено» и «как оставлено»: прочитайте настройки прибора и "
                     "сохраните проект.\n";
        return kFailure;
    }
    // The report is stamped with the local time at which the command runs. A missing engineer or
    // remarks option becomes empty text.
    const ReportContent report = MakeReport(program.commissioning, program.device.Get(), options.engineer.value_or(""),
                                            options.remarks.value_or(""), DateTimeText(LocalNow()));
    std::string problem;
    // Evaluation short-circuits: the HTML file is written first, and if it fails the PDF is not
    // attempted. problem holds the message of whichever write failed.
    if ((options.html && !WriteReportHtml(report, *options.html, problem)) ||
        (options.pdf && !WriteReportPdf(report, *options.pdf, problem))) {
        std::cerr << problem << "\n";
        return kFailure;
    }
    // Changed settings are only reported on standard error; the exit status stays success.
    if (report.differences > 0) std::cerr << "Изменено настроек: " << report.differences << "\n";
    return kSuccess;
}

}  // namespace

void AddReportCommand(CommandLine &line) {
    auto options = std::make_shared<ReportOptions>();
    // options is captured by the callback, so the values parsed into it are still alive when the
    // command runs.
    CLI::App &command = line.Add("report", "make the commissioning report of a project as HTML and PDF",
                                 [options] { return Report(*options); });
    AddTextOption(command, "--project", options->project, "the project with the settings as found and as left",
                  "FILE.prj");
    AddTextOption(command, "--html", options->html, "writes the report as HTML", "FILE.html");
    AddTextOption(command, "--pdf", options->pdf, "writes the report as PDF", "FILE.pdf");
    AddTextOption(command, "--engineer", options->engineer, "the engineer's name", "NAME");
    AddTextOption(command, "--remarks", options->remarks, "remarks (a line break as in the text)", "TEXT");
    command.footer(Footer(
        "Makes the report of the transmitter in the project: its identity, the date, its settings as found (the first "
        "read) and as left (read back after the last write) side by side with the differences marked, and the "
        "engineer's name and remarks. Exit status 1 when the project holds neither record or a file cannot be "
        "written.",
        {"vilo-cli report --project boiler.prj --pdf boiler.pdf --engineer 'И. Петров'",
         "vilo-cli report --project boiler.prj --html boiler.html --pdf boiler.pdf --remarks 'Предел поднят'"}));
}

}  // namespace vilo::cli
