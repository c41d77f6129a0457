// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/Report.h"

#include <fstream>

#include "project/NumberText.h"

namespace vilo {
namespace {

constexpr const char *kTitle = "Протокол наладки преобразователя ВИЛО-10";

// For example, "Как найдено (" followed by the snapshot's takenAt text and ")"; with no snapshot,
// the no-record marker.
std::string Heading(const char *what, const std::optional<SettingsSnapshot> &snapshot) {
    if (!snapshot) return std::string(what) + " (нет записи)";
    return std::string(what) + " (" + snapshot->takenAt + ")";
}

// The cases are checked in this order: neither snapshot, then no as-left snapshot, then the
// read-back check. A count of changes is added only when an as-found snapshot exists to compare
// against.
std::string Verdict(const CommissioningRecord &commissioning, int differences) {
    const bool found = commissioning.AsFound().has_value();
    const bool left = commissioning.AsLeft().has_value();
    if (!found && !left) return "Настройки прибора не прочитаны: сравнивать нечего.";
    if (!left) return "Настройки после записи не прочитаны: прибор не записывался.";
    std::string text = commissioning.LeftVerified()
                           ? "Значения, прочитанные из прибора после записи, совпадают с записанными."
                           : "Значения, прочитанные из прибора после записи, НЕ совпадают с записанными.";
    // FormatReal of a whole count prints no decimals: 3 gives "3".
    if (found) text += " Изменено настроек: " + FormatReal(differences) + ".";
    return text;
}

// Lines of the remarks, as HTML: each line escaped, joined by line breaks.
std::string HtmlLines(const std::string &text) {
    // The text is split at '\n' and a trailing '\r' is dropped, so "a\r\nb" gives "a<br>\nb".
    // Because the loop runs while start <= size, "a\n" gives "a<br>\n" with an empty last line;
    // empty remarks give "".
    std::string html;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (start != 0) html += "<br>\n";
        html += EscapeHtml(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return html;
}

}  // namespace

ReportContent MakeReport(const CommissioningRecord &commissioning, const TDevice &device, const std::string &engineer,
                         const std::string &remarks, const std::string &madeAt) {
    const std::optional<SettingsSnapshot> found = commissioning.AsFound();
    const std::optional<SettingsSnapshot> left = commissioning.AsLeft();
    // The identity is taken from the as-found snapshot, else from the as-left one, else from the
    // current device record.
    const TDevice &known = found ? found->device : left ? left->device : device;
    ReportContent report;
    report.madeAt = madeAt;
    report.identity = {
        {"Заводской номер", known.ZNum},
        {"Номер сенсора", FormatReal(known.Nsensor)},
        {"Версия", known.Version},
        {"Число аппаратных усреднений", known.CountOfAU},
        {"Порт", known.ParentPort},
        {"Адрес", known.Address},
        {"Скорость, бод", FormatReal(known.Baudrate)},
    };
    report.foundHeading = Heading("Как найдено", found);
    report.leftHeading = Heading("Как оставлено", left);
    report.rows = CompareSettings(found, left);
    // Each bool differs adds 1 when true, so differences is the number of changed rows.
    for (const SettingRow &row : report.rows) report.differences += row.differs;
    report.verdict = Verdict(commissioning, report.differences);
    report.engineer = engineer;
    report.remarks = remarks;
    return report;
}

// Works byte by byte; UTF-8 bytes of Cyrillic text are all 0x80 or above and pass through
// unchanged.
std::string EscapeHtml(const std::string &text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string ReportHtml(const ReportContent &report) {
    // The style sheet marks rows of class "differs", which the settings table sets below.
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + EscapeHtml(kTitle) +
        "</title>\n<style>\n"
        "body { font-family: 'DejaVu Sans', sans-serif; margin: 2em; }\n"
        "table { border-collapse: collapse; }\n"
        "th, td { border: 1px solid #888; padding: 0.25em 0.6em; text-align: left; }\n"
        "table.identity th { background: #eee; }\n"
        "tr.differs td { background: #ffe08a; font-weight: bold; }\n"
        "td.mark { text-align: center; }\n"
        "</style>\n</head>\n<body>\n<h1>" +
        EscapeHtml(kTitle) + "</h1>\n<p>Дата: " + EscapeHtml(report.madeAt) + "</p>\n";

    html += "<h2>Прибор</h2>\n<table class=\"identity\">\n";
    for (const auto &[label, value] : report.identity)
        html += "<tr><th>" + EscapeHtml(label) + "</th><td>" + EscapeHtml(value) + "</td></tr>\n";
    html += "</table>\n";

    html += "<h2>Настройки</h2>\n<table class=\"settings\">\n<tr><th>Параметр</th><th>" +
            EscapeHtml(report.foundHeading) + "</th><th>" + EscapeHtml(report.leftHeading) +
            "</th><th>Изменено</th></tr>\n";
    for (const SettingRow &row : report.rows) {
        html += row.differs ? "<tr class=\"differs\">" : "<tr>";
        html += "<td>" + EscapeHtml(row.label) + "</td><td>" + EscapeHtml(row.found) + "</td><td>" +
                EscapeHtml(row.left) + "</td><td class=\"mark\">" + (row.differs ? "≠" : "") + "</td></tr>\n";
    }
    html += "</table>\n<p class=\"verdict\">" + EscapeHtml(report.verdict) + "</p>\n";

    html += "<h2>Наладчик</h2>\n<p class=\"engineer\">" + EscapeHtml(report.engineer) + "</p>\n";
    // Remarks keep their line breaks through HtmlLines; every other field is escaped as one piece.
    html += "<h2>Замечания</h2>\n<p class=\"remarks\">" + HtmlLines(report.remarks) + "</p>\n";
    html += "<p>Подпись: ____________________</p>\n</body>\n</html>\n";
    return html;
}

bool WriteReportHtml(const ReportContent &report, const std::string &path, std::string &problem) {
    // Binary mode writes "\n" as it stands; trunc replaces an older report at the path.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // Writes only when the file opened, and closes before the check so that a failed flush also
    // counts.
    if (file) file << ReportHtml(report);
    if (file) file.close();
    // A failure to open, write or close gives the same text, which names the path.
    if (!file) {
        problem = "Не удалось записать файл " + path + ".";
        return false;
    }
    return true;
}

}  // namespace vilo
