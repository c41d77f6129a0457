// SPDX-License-Identifier: GPL-3.0-or-later
// The main window TMainWindow: the menu, the tool bar, the pages "Связь", "Конфигурирование" and
// "Измерение, график", the error log and the status bar. It only draws and forwards: its
// handlers call the program's operations and project commands, and it implements the seam's
// views for its own GUI thread (GuiThreadViews carries the operations' calls over to it).
#pragma once

#include <QMainWindow>
#include <QString>
#include <array>
#include <memory>

#include "measure/Graph.h"
#include "project/ConfigTab.h"
#include "project/ProjectCommands.h"
#include "publish/RunPublishing.h"
#include "ui/Answerer.h"
#include "ui/GuiThreadViews.h"
#include "view/UserView.h"

class QAbstractButton;
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QCustomPlot;
class QCPRange;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace vilo::ui {

class NumericEdit;

class TMainWindow : public QMainWindow, public StatusView, public LinkView, public ConfigView, public MeasureView {
    Q_OBJECT
public:
    // places say where the memory map, the projects, the property file and the help are; the
    // answerer answers every message box and file choice.
    TMainWindow(const Places &places, Answerer &answerer, QWidget *parent = nullptr);
    ~TMainWindow() override;

    // Start-up (FormShow): the memory map (named in the status bar once loaded), the headers,
    // the last project. The caller ends the program on Startup::MapMissing and shows the start
    // window on Startup::Ready.
    Startup FormShow();

    Program &program() { return *program_; }
    Answerer &answerer() { return answerer_; }
    // The chart as the measurement page keeps it, and the widget that draws its visible line.
    ChartModel &chart() { return chart_; }
    QCustomPlot &chartWidget() { return *Chart1; }
    // Draws the chart now if it changed since it was last drawn (the page's timer does this
    // about 25 times a second).
    void RedrawChart();
    // Print_BtnClick: the chart on the default printer; a message box when there is none or it
    // fails.
    void Print_BtnClick();
    void SaveChartClick();

    // StatusView
    void ShowStatus(const std::string &text) override;
    void ShowProjectState(bool changed) override;
    void ShowProgress(int percent) override;
    void SetTitle(const std::string &title) override;
    void ClearErrorLog() override;
    void AddErrorLine(const std::string &line) override;
    bool Ask(const std::string &question) override;
    void Notify(const std::string &text) override;
    void Warn(const std::string &text) override;
    void ShowError(const std::string &text) override;
    std::optional<std::string> ChooseProjectToOpen(const std::string &directory) override;
    std::optional<std::string> ChooseProjectToSave(const std::string &directory) override;
    void ShowPages() override;
    void SelectPage(Page page) override;
    void EnableDevicePages(bool enabled) override;
    void ApplyProjectValues(const ProjectWindowValues &values) override;

    // LinkView
    void ShowDeviceLines(const std::vector<std::string> &lines) override;
    void CoverDevicePanels(bool covered) override;
    void ShowLinkFields(const std::string &address, int baudRate, const std::string &averaging) override;
    void ShowSearchRunning(bool running) override;
    void CorrectSearchRange(int maxPortIndex, int maxAddress) override;
    void SelectSearchBaud(int listIndex) override;
    void EnableAddressButton(bool enabled) override;
    void EnableReadButtons(bool enabled) override;

    // ConfigView
    void FillConfigPage(const ConfigPageValues &values) override;
    void EnablePressureEdits(bool keyboard) override;
    void SetGasPressureText(const std::string &text) override;
    void ShowChangedNote(bool shown) override;
    void EnableWriteButton(bool enabled) override;
    void SetAveragingText(const std::string &text) override;

    // MeasureView
    void SetHeaders(Grid grid, const std::vector<std::string> &headers) override;
    void SetCell(Grid grid, int column, const std::string &text) override;
    void ClearTable() override;
    void AddChartPoint(int quantity, double x, double y) override;
    void ClearChartLines() override;
    void SetBottomAxisMaximumAuto() override;
    void ShowMeasurementRunning(bool running) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Construction, one part of the window each.
    void BuildMenuAndToolBar();
    void BuildStatusBar();
    QWidget *BuildLinkPage();
    QWidget *BuildCommissioningBox(QWidget *page);  // CommissioningBox.cpp
    QWidget *BuildConfigPage();
    QWidget *BuildMeasurePage();
    void BuildChart(QWidget *page);
    QWidget *BuildMqttControls(QWidget *page);

    // Handlers
    void New_btnClick();
    void Open_btnClick();
    void Save_btnClick();  // Save As
    void Save_Click();
    void Exit_menuClick();
    void About_menuClick();
    void Help_menuClick();
    void Panel2Resize();
    void RzPageControl1Click(int index);
    void RzBitBtn1Click();  // search / stop
    void PortsBtnClick();   // the ports dialog
    void RzBitBtn4Click();  // link check
    void ReadButtonsClick();
    void AddZNumToPClick();
    void ScanLineBtnClick();  // "Обзор линии...": the ScanDialog
    void ReportBtnClick();    // "Протокол наладки...": the ReportDialog
    void WriteKoeffBtn4Click();
    void TpBKeyUp(ConfigEdit edit, NumericEdit *sender);
    void RadioGroup4Click();
    void D_1Change(int index);
    void StepSelectChange(int index);
    void StartStopClick(bool down);
    void MqttControlsChanged();
    void LoadVisibleLine(int quantity);
    void ChartRangeChangedByUser(Axis axis, const QCPRange &range);

    OperationContext Context() { return program_->Context(); }

    Answerer &answerer_;

    // Menu and tool bar
    QAction *New_menu = nullptr, *Open_menu = nullptr, *SaveAs_menu = nullptr, *Save_menu = nullptr,
            *Exit_menu = nullptr, *About_menu = nullptr, *Help_menu = nullptr;
    QMenu *File_Menu = nullptr;
    QAction *Save_btn = nullptr;

    // Client area
    QWidget *Panel2 = nullptr;
    QLabel *noProjectText_ = nullptr;
    QTabWidget *RzPageControl1 = nullptr;
    QPlainTextEdit *ErrorLog = nullptr;

    // Status bar
    QLabel *RzClockStatus1 = nullptr, *Status_Msg = nullptr, *Project_msg = nullptr;
    QLabel *mapFile_ = nullptr;  // which memory map was loaded
    QProgressBar *MainProgressBar = nullptr;

    // "Связь"
    QComboBox *COMmin = nullptr, *COMmax = nullptr, *cmbBaudIptv = nullptr, *DevSpeed = nullptr;
    QSpinBox *MinAddr = nullptr, *MaxAddr = nullptr, *DevAddr = nullptr;
    QPushButton *RzBitBtn1 = nullptr, *RzBitBtn4 = nullptr, *RzBitBtn5 = nullptr, *AddZNumToP = nullptr;
    QPushButton *PortsBtn = nullptr;
    QPushButton *ScanLineBtn = nullptr, *ReportBtn = nullptr;  // the group "Наладка"
    QPlainTextEdit *FindedDevmem = nullptr;
    QStackedWidget *devInfoCover_ = nullptr, *devSetupCover_ = nullptr;

    // "Конфигурирование"
    std::array<NumericEdit *, 12> numericEdits_{};  // by ConfigEdit
    QButtonGroup *RadioGroup4 = nullptr, *RadioGroup41 = nullptr, *RadioGroup2 = nullptr, *RadioGroup3 = nullptr;
    QSpinBox *CountOfAU_text = nullptr;
    QComboBox *DispModeCb = nullptr;
    QLabel *lbl_Changed = nullptr;
    QPushButton *RzBitBtn2 = nullptr, *WriteKoeffBtn4 = nullptr;

    // "Измерение, график"
    QTableWidget *Table = nullptr, *table1 = nullptr;
    QPushButton *StartStop = nullptr;
    QComboBox *D_1 = nullptr, *StepSelect = nullptr, *StepDrow = nullptr;
    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr;
    QCheckBox *MqttPublish = nullptr;
    QLineEdit *MqttUrl = nullptr, *MqttCredentials = nullptr;
    QLabel *MqttState = nullptr;
    QCustomPlot *Chart1 = nullptr;
    ChartModel chart_;
    // What the widget holds of the model: the visible line's quantity, its generation and how
    // many of its points; the revision last drawn.
    int drawnQuantity_ = 0;
    std::uint64_t drawnGeneration_ = 0;
    std::size_t drawnCount_ = 0;
    std::uint64_t drawnRevision_ = ~std::uint64_t{0};
    bool settingRanges_ = false;  // the ranges being set are the program's, not the user's

    // Last: the views exist before the program that calls them, and the program (with its
    // threads) goes first.
    std::unique_ptr<GuiThreadViews> views_;
    std::unique_ptr<Program> program_;
    // The measurement published on MQTT; before the program in destruction, after it in making.
    std::unique_ptr<RunPublishing> publishing_;
    bool closed_ = false;
};

}  // namespace vilo::ui
