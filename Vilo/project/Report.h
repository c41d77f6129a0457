// SPDX-License-Identifier: GPL-3.0-or-later
// The commissioning report: the transmitter's identity, the date, its settings as found and
// as left side by side with the differences marked, whether the write was read back
// unchanged, and the engineer's name and remarks. Made as HTML for a browser and as PDF.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "comm/Devices.h"
#include "project/Commissioning.h"

namespace vilo {

struct ReportContent {
    std::string madeAt;  // when the report was made, "13.12.2026 14:05:09"
    std::vector<std::pair<std::string, std::string>> identity;  // label, value
    std::string foundHeading, leftHeading;  // the columns, with the moment each was taken
    std::vector<SettingRow> rows;
    int differences = 0;
    std::string verdict;  // what the read-back after the write said, in words
    std::string engineer;
    std::string remarks;  // may hold several lines
};

// The report of the record; the identity comes from the settings as found, else as left,
// else the device record. A record with neither says so in its verdict.
ReportContent MakeReport(const CommissioningRecord &commissioning, const TDevice &device, const std::string &engineer,
                         const std::string &remarks, const std::string &madeAt);

// The report as one HTML document (UTF-8), every text escaped.
std::string ReportHtml(const ReportContent &report);
// Text made safe for HTML: & < > " ' as entities.
std::string EscapeHtml(const std::string &text);

// Writes the HTML or the PDF to the path. False with the reason in words when it could not
// be written.
bool WriteReportHtml(const ReportContent &report, const std::string &path, std::string &problem);
bool WriteReportPdf(const ReportContent &report, const std::string &path, std::string &problem);

}  // namespace vilo
