// SPDX-License-Identifier: GPL-3.0-or-later
// The seam between the program's operations and whatever shows them to the user: the Qt
// window, the console front end, or a recorder in the tests. Operations never touch a widget;
// they say here what the user must see or answer. Texts are UTF-8.
//
// The seam is split by what the user sees, so that a front end implements what it shows:
//   StatusView   the window's frame: status bar, title, error log, message boxes, file choosers
//   LinkView     the page "Связь": the search, the found device, the link settings
//   ConfigView   the page "Конфигурирование"
//   MeasureView  the page "Измерение, график": the two grids, the chart, StartStop
// A front end that shows no such page passes the matching No…View below.
//
// The contract every implementation keeps (a window carries calls over to its GUI thread):
//  1. Calls come from the GUI thread and from background operations. Those returning a value
//     or an answer (Ask, Notify, Warn, ShowError, ChooseProjectToOpen, ChooseProjectToSave)
//     and AddChartPoint block: they return once the user has answered or the point is in the
//     chart. Every other call may be queued and return at once.
//  2. A blocking call made on the GUI thread itself is carried out directly: a blocking hand-over
//     queued to the thread that waits for it would never run.
//  3. Calls are carried out in the order they were made by one thread; queued and blocking
//     calls share one queue (the clear at the start of a run stays before its first points).
//  4. The core never makes a call while holding a lock that the GUI thread may take, so a
//     blocking call can always finish while the GUI thread serves the core.
//  5. ShowProjectState may be merged with later calls of its kind: what is drawn is the state
//     of the latest call at the time of drawing, never an older one. Cell writes and progress
//     may be merged the same way; points, lines of the error log and messages never are.
//  6. What the operations need to read back (the status text, the lines of the error log)
//     is kept by the core (Screen), never asked of the GUI thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vilo {

// The pages of the main window, in order.
enum class Page { Link = 0, Configuration = 1, Measurement = 2 };

// What the configuration page shows of the device record, as the edits' texts and the
// selections of the lists.
struct ConfigPageValues {
    std::string TpH, TpH1, TpB, TpB1;          // channel limits
    std::string J1min, J1max, J2min, J2max;    // hidden range edits
    std::string GasPressure;                   // PH / 1000
    std::string HighPressure, LowPressure;     // EditHighPressure, EditLowPressure
    std::string Gamma;                         // hidden edit
    int DisplayMode = 0;                       // DispModeCb item
    int Channel1Quantity = 0;                  // RadioGroup4 item
    int Channel2Quantity = 0;                  // RadioGroup41 item
    int PressureSource = 0;                    // RadioGroup2 item: 0 keyboard, 1 measured
};

// Publishing the running measurement on an MQTT broker, as the measurement page sets it.
struct MqttSetting {
    bool Publish = false;     // MqttPublish "Публиковать по MQTT"
    std::string Url;          // MqttUrl: mqtt://HOST[:PORT] or mqtts://HOST[:PORT]
    std::string Credentials;  // MqttCredentials: a file with the user name and the password
    bool operator==(const MqttSetting &) const = default;
};

// Values of the window that a project keeps besides the device record.
struct ProjectWindowValues {
    int PressureSource = 0;       // RadioGroup2 item ("GetPressureIndex")
    std::string StatusText;       // Status_Msg ("Msg")
    int OutputSignal = 0;         // RadioGroup3 item ("JIndex")
    std::string GammaText = "1";  // the edit Gamma, as typed ("Gamma")
    int ActivePage = 0;           // RzPageControl1 ("At")
    MqttSetting Mqtt;             // section "MQTT", only written when set
    bool operator==(const ProjectWindowValues &) const = default;
};

// The grids of the measurement page.
enum class Grid { Table, Table1 };

class StatusView {
public:
    virtual ~StatusView() = default;

    virtual void ShowStatus(const std::string &text) = 0;  // Status_Msg
    // Project_msg shows "Проект изменён" / "Нет изменений"; the Save commands follow.
    virtual void ShowProjectState(bool changed) = 0;
    virtual void ShowProgress(int percent) = 0;  // MainProgressBar, 0 .. 100
    virtual void SetTitle(const std::string &title) = 0;

    // The error log "Окно ошибок обмена:".
    virtual void ClearErrorLog() = 0;
    virtual void AddErrorLine(const std::string &line) = 0;

    // Message boxes: a warning with Yes and No (true for Yes), a notice with OK, a warning with
    // OK, an error box with OK.
    virtual bool Ask(const std::string &question) = 0;
    virtual void Notify(const std::string &text) = 0;
    virtual void Warn(const std::string &text) = 0;
    virtual void ShowError(const std::string &text) = 0;

    // File choosers for projects ("Файлы проектов (*.prj)"), starting in a directory. The
    // chosen path, or nothing when the user cancelled.
    virtual std::optional<std::string> ChooseProjectToOpen(const std::string &directory) = 0;
    virtual std::optional<std::string> ChooseProjectToSave(const std::string &directory) = 0;

    // The page control replaces the client panel's "Нет активных проектов…" text.
    virtual void ShowPages() = 0;
    virtual void SelectPage(Page page) = 0;
    // "Конфигурирование" and "Измерение, график" enabled or disabled.
    virtual void EnableDevicePages(bool enabled) = 0;
    // The window's values a project keeps, as a project was loaded.
    virtual void ApplyProjectValues(const ProjectWindowValues &values) = 0;
};

class LinkView {
public:
    virtual ~LinkView() = default;

    // FindedDevmem's lines; empty clears it.
    virtual void ShowDeviceLines(const std::vector<std::string> &lines) = 0;
    // The panels over "Найденный прибор" and "Изменение параметров прибора".
    virtual void CoverDevicePanels(bool covered) = 0;
    // DevAddr, DevSpeed and CountOfAU_text as the found device has them.
    virtual void ShowLinkFields(const std::string &address, int baudRate, const std::string &averaging) = 0;
    // The search button's caption and the range controls and "Файл" menu while a search runs.
    virtual void ShowSearchRunning(bool running) = 0;
    // The search corrected its range: COMmax's position, MaxAddr.
    virtual void CorrectSearchRange(int maxPortIndex, int maxAddress) = 0;
    // cmbBaudIptv takes a list position.
    virtual void SelectSearchBaud(int listIndex) = 0;
    virtual void EnableAddressButton(bool enabled) = 0;  // AddZNumToP
    virtual void EnableReadButtons(bool enabled) = 0;    // RzBitBtn5 and RzBitBtn2
};

class ConfigView {
public:
    virtual ~ConfigView() = default;

    virtual void FillConfigPage(const ConfigPageValues &values) = 0;
    // "Клавиатура" enables GasPressure only; "Измерение" the two limits only.
    virtual void EnablePressureEdits(bool keyboard) = 0;
    virtual void SetGasPressureText(const std::string &text) = 0;
    virtual void ShowChangedNote(bool shown) = 0;      // lbl_Changed "Данные полей изменены..."
    virtual void EnableWriteButton(bool enabled) = 0;  // WriteKoeffBtn4
    virtual void SetAveragingText(const std::string &text) = 0;  // CountOfAU_text
};

class MeasureView {
public:
    virtual ~MeasureView() = default;

    // Row 0 of a grid.
    virtual void SetHeaders(Grid grid, const std::vector<std::string> &headers) = 0;
    virtual void SetCell(Grid grid, int column, const std::string &text) = 0;  // row 1
    virtual void ClearTable() = 0;  // every cell of Table outside the fixed row and column
    // Adds a point to the line of quantity 1 .. 7 and returns when it is there.
    virtual void AddChartPoint(int quantity, double x, double y) = 0;
    virtual void ClearChartLines() = 0;  // every line emptied, chart repainted
    virtual void SetBottomAxisMaximumAuto() = 0;
    // StartStop down/up with its caption; CheckBox2, StepSelect, StepDrow disabled/enabled.
    virtual void ShowMeasurementRunning(bool running) = 0;
};

// For front ends without the page: every call is accepted and shows nothing.
class NoLinkView : public LinkView {
public:
    void ShowDeviceLines(const std::vector<std::string> &) override {}
    void CoverDevicePanels(bool) override {}
    void ShowLinkFields(const std::string &, int, const std::string &) override {}
    void ShowSearchRunning(bool) override {}
    void CorrectSearchRange(int, int) override {}
    void SelectSearchBaud(int) override {}
    void EnableAddressButton(bool) override {}
    void EnableReadButtons(bool) override {}
};

class NoConfigView : public ConfigView {
public:
    void FillConfigPage(const ConfigPageValues &) override {}
    void EnablePressureEdits(bool) override {}
    void SetGasPressureText(const std::string &) override {}
    void ShowChangedNote(bool) override {}
    void EnableWriteButton(bool) override {}
    void SetAveragingText(const std::string &) override {}
};

class NoMeasureView : public MeasureView {
public:
    void SetHeaders(Grid, const std::vector<std::string> &) override {}
    void SetCell(Grid, int, const std::string &) override {}
    void ClearTable() override {}
    void AddChartPoint(int, double, double) override {}
    void ClearChartLines() override {}
    void SetBottomAxisMaximumAuto() override {}
    void ShowMeasurementRunning(bool) override {}
};

// The four parts of one front end.
struct Views {
    StatusView &status;
    LinkView &link;
    ConfigView &config;
    MeasureView &measure;
};

}  // namespace vilo
