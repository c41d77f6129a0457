// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/RecordingView.h"

#include "project/NumberText.h"

namespace vilo {
namespace {

// Renders a flag as "1" or "0", so boolean events read like "Panels covered: 1" and tests compare
// plain text.
std::string Flag(bool value) { return value ? "1" : "0"; }

// Joins lines with " | " between them, e.g. {"A", "B"} gives "A | B" and an empty list gives "".
// The separator is chosen by whether the text built so far is empty, so leading empty lines add no
// separator.
std::string Joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const auto &line : lines) text += (text.empty() ? "" : " | ") + line;
    return text;
}

}  // namespace

// Appends to the queue instead of replacing it, so answers queued earlier are still given first.
// The lock is needed because Ask may run on an operation's thread while the test queues more.
void RecordingView::QueueAnswers(std::vector<bool> answers) {
    std::lock_guard lock(mutex_);
    answers_.insert(answers_.end(), answers.begin(), answers.end());
}

// Appends paths to the queue that both choosers share. A std::nullopt entry makes the chooser call
// that takes it report a cancel.
void RecordingView::QueueChoices(std::vector<std::optional<std::string>> paths) {
    std::lock_guard lock(mutex_);
    choices_.insert(choices_.end(), paths.begin(), paths.end());
}

// Returns a copy taken under the lock, so a test can walk it while operations keep recording on
// other threads.
std::vector<std::string> RecordingView::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// Works on the snapshot from Events(), so it takes no lock of its own. rfind(prefix, 0) == 0 is a
// starts-with test, and the prefix is cut off. "Progress: 30" with prefix "Progress: " gives "30".
// An empty prefix returns every event unchanged.
std::vector<std::string> RecordingView::EventsOf(const std::string &prefix) const {
    std::vector<std::string> matching;
    for (const auto &event : Events())
        if (event.rfind(prefix, 0) == 0) matching.push_back(event.substr(prefix.size()));
    return matching;
}

// Clears only the event log. The shown state (status, error log, cells, points) and the queued
// answers and choices stay as they are.
void RecordingView::ClearEvents() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

// Takes no lock: every caller already holds mutex_. Locking here would deadlock, because
// std::mutex is not recursive. Any new caller must lock first.
void RecordingView::Record(std::string event) { events_.push_back(std::move(event)); }

// Each expansion defines a const getter that copies the member out under the lock, so the value a
// test gets can't change under it.
#define VILO_GETTER(type, name, member)      \
    type RecordingView::name() const {       \
        std::lock_guard lock(mutex_);        \
        return member;                       \
    }
// The initial values these getters return before any call come from the member initialisers, e.g.
// PanelsCovered() is true and ActivePage() is Page::Configuration.
VILO_GETTER(std::string, Status, status_)
VILO_GETTER(bool, ProjectChanged, changed_)
VILO_GETTER(int, Progress, progress_)
VILO_GETTER(std::string, Title, title_)
VILO_GETTER(bool, PagesShown, pagesShown_)
VILO_GETTER(std::string, AveragingText, averaging_)
VILO_GETTER(std::vector<std::string>, ErrorLog, errorLog_)
VILO_GETTER(std::vector<std::string>, DeviceLines, deviceLines_)
VILO_GETTER(bool, PanelsCovered, covered_)
VILO_GETTER(bool, DevicePagesEnabled, pagesEnabled_)
VILO_GETTER(Page, ActivePage, page_)
VILO_GETTER(ConfigPageValues, ConfigPage, config_)
VILO_GETTER(bool, KeyboardPressureEdits, keyboard_)
VILO_GETTER(std::string, GasPressureText, gasPressure_)
VILO_GETTER(bool, ChangedNoteShown, note_)
VILO_GETTER(ProjectWindowValues, ProjectValues, projectValues_)
VILO_GETTER(std::vector<RecordingView::ChartPoint>, ChartPoints, points_)
VILO_GETTER(bool, MeasurementRunning, running_)
#undef VILO_GETTER

std::string RecordingView::Cell(Grid grid, int column) const {
    // An unset cell and a cell removed by ClearTable both read as "", so a test can't tell them
    // apart from a cell set to empty text.
    std::lock_guard lock(mutex_);
    const auto found = cells_.find({grid, column});
    return found == cells_.end() ? "" : found->second;
}

// The state and its event are written under one lock, so a reader never sees Status() changed
// without the matching "Status: " event, or the reverse.
void RecordingView::ShowStatus(const std::string &text) {
    std::lock_guard lock(mutex_);
    status_ = text;
    Record("Status: " + text);
}

// The event text is one of two fixed phrases, the ones the window's project label shows for each
// state.
void RecordingView::ShowProjectState(bool changed) {
    std::lock_guard lock(mutex_);
    changed_ = changed;
    Record(changed ? "Project: Проект изменён" : "Project: Нет изменений");
}

// Any int is stored and recorded as given, with no clamping, so a test sees exactly the
// percentages an operation reports.
void RecordingView::ShowProgress(int percent) {
    std::lock_guard lock(mutex_);
    progress_ = percent;
    Record("Progress: " + std::to_string(percent));
}

void RecordingView::SetTitle(const std::string &title) {
    std::lock_guard lock(mutex_);
    title_ = title;
    Record("Title: " + title);
}

// Clears the collected lines but records a marker, so Events() still holds the earlier "ErrorLog:
// " lines followed by "ErrorLog cleared".
void RecordingView::ClearErrorLog() {
    std::lock_guard lock(mutex_);
    errorLog_.clear();
    Record("ErrorLog cleared");
}

void RecordingView::AddErrorLine(const std::string &line) {
    std::lock_guard lock(mutex_);
    errorLog_.push_back(line);
    Record("ErrorLog: " + line);
}

// Takes the oldest queued answer. When the queue is empty it falls back to DefaultAnswer. After
// QueueAnswers({false}), the first Ask records "-> No" and the second records "-> Yes" unless
// DefaultAnswer was changed. The question and the outcome go into one event.
bool RecordingView::Ask(const std::string &question) {
    std::lock_guard lock(mutex_);
    bool answer = DefaultAnswer;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    Record("Ask: " + question + (answer ? " -> Yes" : " -> No"));
    return answer;
}

void RecordingView::Notify(const std::string &text) {
    std::lock_guard lock(mutex_);
    Record("Notify: " + text);
}

void RecordingView::Warn(const std::string &text) {
    std::lock_guard lock(mutex_);
    Record("Warn: " + text);
}

// Uses the same queue as ChooseProjectToSave, so queued paths are consumed in call order across
// both choosers. An empty queue or a nullopt entry returns nullopt and records "cancelled".
std::optional<std::string> RecordingView::ChooseProjectToOpen(const std::string &directory) {
    std::lock_guard lock(mutex_);
    std::optional<std::string> path;
    if (!choices_.empty()) {
        path = choices_.front();
        choices_.pop_front();
    }
    Record("Open chooser in " + directory + ": " + path.value_or("cancelled"));
    return path;
}

// Shares choices_ with the open chooser. A test that triggers open and then save must queue the
// open's path first.
std::optional<std::string> RecordingView::ChooseProjectToSave(const std::string &directory) {
    std::lock_guard lock(mutex_);
    std::optional<std::string> path;
    if (!choices_.empty()) {
        path = choices_.front();
        choices_.pop_front();
    }
    Record("Save chooser in " + directory + ": " + path.value_or("cancelled"));
    return path;
}

void RecordingView::ShowPages() {
    std::lock_guard lock(mutex_);
    pagesShown_ = true;
    Record("Pages shown");
}

// A grid whose headers were never set gives an empty vector rather than an error.
std::vector<std::string> RecordingView::Headers(Grid grid) const {
    std::lock_guard lock(mutex_);
    const auto found = headers_.find(grid);
    return found == headers_.end() ? std::vector<std::string>{} : found->second;
}

// Replaces the grid's headers whole. The event names Grid::Table "Table" and any other grid
// "table1".
void RecordingView::SetHeaders(Grid grid, const std::vector<std::string> &headers) {
    std::lock_guard lock(mutex_);
    headers_[grid] = headers;
    Record(std::string(grid == Grid::Table ? "Table" : "table1") + " headers: " + Joined(headers));
}

void RecordingView::SetAveragingText(const std::string &text) {
    std::lock_guard lock(mutex_);
    averaging_ = text;
    Record("Averaging: " + text);
}

void RecordingView::ShowError(const std::string &text) {
    std::lock_guard lock(mutex_);
    Record("Error: " + text);
}

// Replaces the stored lines. The event carries them joined, so the whole list is checked in one
// string.
void RecordingView::ShowDeviceLines(const std::vector<std::string> &lines) {
    std::lock_guard lock(mutex_);
    deviceLines_ = lines;
    Record("DeviceLines: " + Joined(lines));
}

// covered_ starts true, so PanelsCovered() reads true until an operation uncovers the panels.
void RecordingView::CoverDevicePanels(bool covered) {
    std::lock_guard lock(mutex_);
    covered_ = covered;
    Record("Panels covered: " + Flag(covered));
}

// Keeps no state. These values can only be checked through EventsOf("LinkFields: ").
void RecordingView::ShowLinkFields(const std::string &address, int baudRate, const std::string &averaging) {
    std::lock_guard lock(mutex_);
    Record("LinkFields: " + address + " " + std::to_string(baudRate) + " " + averaging);
}

// Event-only, like the other link-page enabling and selecting calls below that don't touch a
// field.
void RecordingView::ShowSearchRunning(bool running) {
    std::lock_guard lock(mutex_);
    Record("Search running: " + Flag(running));
}

void RecordingView::CorrectSearchRange(int maxPortIndex, int maxAddress) {
    std::lock_guard lock(mutex_);
    Record("SearchRange: " + std::to_string(maxPortIndex) + " " + std::to_string(maxAddress));
}

void RecordingView::SelectSearchBaud(int listIndex) {
    std::lock_guard lock(mutex_);
    Record("SearchBaud: " + std::to_string(listIndex));
}

void RecordingView::EnableAddressButton(bool enabled) {
    std::lock_guard lock(mutex_);
    Record("AddressButton: " + Flag(enabled));
}

void RecordingView::EnableReadButtons(bool enabled) {
    std::lock_guard lock(mutex_);
    Record("ReadButtons: " + Flag(enabled));
}

void RecordingView::EnableDevicePages(bool enabled) {
    std::lock_guard lock(mutex_);
    pagesEnabled_ = enabled;
    Record("DevicePages: " + Flag(enabled));
}

// Records the page as its integer value, so expected events depend on the enum's order.
void RecordingView::SelectPage(Page page) {
    std::lock_guard lock(mutex_);
    page_ = page;
    Record("Page: " + std::to_string(static_cast<int>(page)));
}

// Stores the whole struct and records every field in a fixed order. Text fields go in as they are
// and integer fields go through std::to_string.
void RecordingView::FillConfigPage(const ConfigPageValues &values) {
    std::lock_guard lock(mutex_);
    config_ = values;
    Record("ConfigPage: TpH=" + values.TpH + " TpH1=" + values.TpH1 + " TpB=" + values.TpB + " TpB1=" + values.TpB1 +
           " P=" + values.GasPressure + " Pmax=" + values.HighPressure + " Pmin=" + values.LowPressure +
           " Gamma=" + values.Gamma + " LCD=" + std::to_string(values.DisplayMode) +
           " Q1=" + std::to_string(values.Channel1Quantity) + " Q2=" + std::to_string(values.Channel2Quantity) +
           " Source=" + std::to_string(values.PressureSource));
}

// true means the pressures are typed by the user and false means they are measured. The event
// spells out which.
void RecordingView::EnablePressureEdits(bool keyboard) {
    std::lock_guard lock(mutex_);
    keyboard_ = keyboard;
    Record(keyboard ? "PressureEdits: keyboard" : "PressureEdits: measured");
}

void RecordingView::SetGasPressureText(const std::string &text) {
    std::lock_guard lock(mutex_);
    gasPressure_ = text;
    Record("GasPressure: " + text);
}

void RecordingView::ShowChangedNote(bool shown) {
    std::lock_guard lock(mutex_);
    note_ = shown;
    Record("ChangedNote: " + Flag(shown));
}

void RecordingView::EnableWriteButton(bool enabled) {
    std::lock_guard lock(mutex_);
    Record("WriteButton: " + Flag(enabled));
}

// Also overwrites status_ with the project's status text, so Status() changes here without any
// "Status: " event being recorded.
void RecordingView::ApplyProjectValues(const ProjectWindowValues &values) {
    std::lock_guard lock(mutex_);
    projectValues_ = values;
    status_ = values.StatusText;
    Record("ProjectValues: source=" + std::to_string(values.PressureSource) + " msg=" + values.StatusText +
           " jindex=" + std::to_string(values.OutputSignal) + " gamma=" + values.GammaText +
           " page=" + std::to_string(values.ActivePage));
}

// Cells are keyed by grid and column, and setting the same key again overwrites it. The event
// label follows the same Table/table1 rule as SetHeaders.
void RecordingView::SetCell(Grid grid, int column, const std::string &text) {
    std::lock_guard lock(mutex_);
    cells_[{grid, column}] = text;
    Record(std::string(grid == Grid::Table ? "Table[" : "table1[") + std::to_string(column) + "]: " + text);
}

// Removes only Grid::Table cells whose column is above 0. Starting from Table[0], Table[3] and
// table1[3], only Table[3] goes. Column 0 and every other grid survive.
void RecordingView::ClearTable() {
    std::lock_guard lock(mutex_);
    std::erase_if(cells_, [](const auto &cell) { return cell.first.first == Grid::Table && cell.first.second > 0; });
    Record("Table cleared");
}

// x and y are recorded through FormatReal rather than std::to_string, so expected events must use
// the project's own number text.
void RecordingView::AddChartPoint(int quantity, double x, double y) {
    std::lock_guard lock(mutex_);
    points_.push_back({quantity, x, y});
    Record("Point: " + std::to_string(quantity) + " " + FormatReal(x) + " " + FormatReal(y));
}

// Drops every stored point, whatever its quantity.
void RecordingView::ClearChartLines() {
    std::lock_guard lock(mutex_);
    points_.clear();
    Record("Chart cleared");
}

// Event-only: the axis state is not kept.
void RecordingView::SetBottomAxisMaximumAuto() {
    std::lock_guard lock(mutex_);
    Record("BottomAxis: maximum auto");
}

// running_ starts false, so MeasurementRunning() is false before the first call.
void RecordingView::ShowMeasurementRunning(bool running) {
    std::lock_guard lock(mutex_);
    running_ = running;
    Record("Measurement running: " + Flag(running));
}

}  // namespace vilo
