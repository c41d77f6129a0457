// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MainForm.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "comm/DeviceSearch.h"
#include "comm/ReadSettings.h"
#include "comm/ThreadS.h"
#include "ui/About.h"
#include "ui/HelpViewer.h"
#include "ui/NumericEdit.h"
#include "ui/TrafficPanel.h"
#include "ui/Widgets.h"

namespace vilo::ui {
namespace {

// Placeholder text for the centred label that fills the client area until ShowPages swaps it for
// the tabs; it is also handed to Named for Panel2.
const QString kNoProject = QStringLiteral(
    "Нет активных проектов. Выберите в меню Файл/Новый или Файл/Открыть для активизации окна проекта.");

}  // namespace

// Builds all widgets first, then the views, then the program, then publishing, then the redraw
// timer. Program receives views_->AsViews(), so every widget it may call through must already
// exist. RunPublishing is bound to program_->measurement, so it has to come after the program.
TMainWindow::TMainWindow(const Places &places, Answerer &answerer, QWidget *parent)
    : QMainWindow(parent), answerer_(answerer) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("ВИЛО настройка"));
    resize(1000, 720);
    // Creates the Save actions that ShowProjectState later enables and disables.
    BuildMenuAndToolBar();

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    Panel2 = Named(new QWidget(central), QStringLiteral("Panel2"), kNoProject);
    auto *panelLayout = new QVBoxLayout(Panel2);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    noProjectText_ = new QLabel(kNoProject, Panel2);
    noProjectText_->setAlignment(::Qt::AlignCenter);
    noProjectText_->setWordWrap(true);
    panelLayout->addWidget(noProjectText_);
    // The tabs are added in the order link, configuration, measurement, so indices 0, 1 and 2 are
    // the values that RzPageControl1Click and SelectPage cast to and from Page.
    RzPageControl1 = Named(new QTabWidget(Panel2), QStringLiteral("RzPageControl1"));
    RzPageControl1->addTab(BuildLinkPage(), QStringLiteral("Связь"));
    RzPageControl1->addTab(BuildConfigPage(), QStringLiteral("Конфигурирование"));
    RzPageControl1->addTab(BuildMeasurePage(), QStringLiteral("Измерение, график"));
    // The device tabs stay disabled until EnableDevicePages(true). The whole tab widget stays
    // hidden until ShowPages, so index 1 is only the page shown at that moment.
    RzPageControl1->setTabEnabled(1, false);
    RzPageControl1->setTabEnabled(2, false);
    RzPageControl1->setCurrentIndex(1);
    RzPageControl1->hide();
    panelLayout->addWidget(RzPageControl1);
    // The signal hands over the clicked index, which may be -1. RzPageControl1Click filters out -1
    // and disabled tabs before telling configTab.
    connect(RzPageControl1, &QTabWidget::tabBarClicked, this, &TMainWindow::RzPageControl1Click);
    // With this filter, resizes of the panel reach eventFilter and re-share the grid cells through
    // Panel2Resize.
    Panel2->installEventFilter(this);
    layout->addWidget(Panel2, 1);

    auto *panel5 = Named(new QWidget(central), QStringLiteral("Panel5"));
    auto *logLayout = new QVBoxLayout(panel5);
    logLayout->setContentsMargins(0, 0, 0, 0);
    auto *label32 = Named(new QLabel(QStringLiteral("Окно ошибок обмена:"), panel5), QStringLiteral("Label32"),
                          QStringLiteral("Окно ошибок обмена:"));
    // Read-only and height-capped at 110 px, so a long run of exchange errors scrolls inside the
    // log instead of growing the window.
    ErrorLog = Named(new QPlainTextEdit(panel5), QStringLiteral("ErrorLog"), QStringLiteral("Окно ошибок обмена:"));
    ErrorLog->setReadOnly(true);
    ErrorLog->setMaximumHeight(110);
    label32->setBuddy(ErrorLog);
    logLayout->addWidget(label32);
    logLayout->addWidget(ErrorLog);
    layout->addWidget(panel5);
    setCentralWidget(central);
    BuildStatusBar();
    TrafficPanel::Install(this, answerer_);  // "Сервис" / "Монитор обмена"

    // The window serves as all four views. The views wrapper, the program and publishing are held
    // in unique_ptr members declared in this order, so they are destroyed in reverse: publishing,
    // program, views.
    views_ = std::make_unique<GuiThreadViews>(Views{*this, *this, *this, *this}, this);
    program_ = std::make_unique<Program>(views_->AsViews(), places);
    publishing_ = std::make_unique<RunPublishing>(program_->measurement);
    // The text is converted and captured by value in the queued lambda, so MqttState is only
    // touched from this window's event loop, with a copy that outlives the callback.
    publishing_->OnEvent([this](BrokerEvent, const std::string &text) {
        QMetaObject::invokeMethod(this, [this, shown = ToQ(text)] { MqttState->setText(shown); }, ::Qt::QueuedConnection);
    });

    // 40 ms gives 25 ticks a second. RedrawChart returns at once when the model's revision has not
    // moved, so an idle chart costs only a comparison.
    auto *redraw = new QTimer(this);  // about 25 times a second, only when the chart changed
    connect(redraw, &QTimer::timeout, this, &TMainWindow::RedrawChart);
    redraw->start(40);
}

// Runs before any member is destroyed, so views_ and the widgets are still valid while queued
// calls are pumped.
TMainWindow::~TMainWindow() {
    // Whatever still runs may be waiting for this thread: keep serving it until it has ended.
    program_->StopAll([] { QCoreApplication::processEvents(); });
}

// The status-bar map name is only written when the map loaded; on MapMissing the label stays
// empty. The window is placed at 100,100 after start-up either way.
Startup TMainWindow::FormShow() {
    const Startup startup = vilo::FormShow(*program_);
    if (startup != Startup::MapMissing) mapFile_->setText(ToQ(LoadedMapText(program_->places.map.Path())));
    move(100, 100);
    return startup;
}

// ---- Menu, tool bar, status bar

void TMainWindow::BuildMenuAndToolBar() {
    File_Menu = menuBar()->addMenu(QStringLiteral("Файл"));
    File_Menu->setObjectName(QStringLiteral("File_Menu"));
    // Adds a named menu item wired to a member handler and returns it, so the caller can keep the
    // pointer where it needs to enable or disable it.
    auto action = [this](QMenu *menu, const QString &name, const QString &caption, void (TMainWindow::*handler)()) {
        QAction *item = menu->addAction(caption);
        item->setObjectName(name);
        connect(item, &QAction::triggered, this, handler);
        return item;
    };
    New_menu = action(File_Menu, QStringLiteral("New_menu"), QStringLiteral("Новый"), &TMainWindow::New_btnClick);
    Open_menu = action(File_Menu, QStringLiteral("Open_menu"), QStringLiteral("Открыть"), &TMainWindow::Open_btnClick);
    SaveAs_menu = action(File_Menu, QStringLiteral("SaveAs_menu"), QStringLiteral("Сохранить как..."),
                         &TMainWindow::Save_btnClick);
    Save_menu = action(File_Menu, QStringLiteral("Save_menu"), QStringLiteral("Сохранить"), &TMainWindow::Save_Click);
    File_Menu->addSeparator();
    Exit_menu = action(File_Menu, QStringLiteral("Exit_menu"), QStringLiteral("Выход"), &TMainWindow::Exit_menuClick);
    // Both Save items start disabled; ShowProjectState enables them together with Save_btn once
    // the project reports a change.
    SaveAs_menu->setEnabled(false);
    Save_menu->setEnabled(false);

    QMenu *helpMenu = menuBar()->addMenu(QStringLiteral("Помощь"));
    helpMenu->setObjectName(QStringLiteral("Help_mainmenu"));
    About_menu = action(helpMenu, QStringLiteral("About_menu"), QStringLiteral("О программе"),
                        &TMainWindow::About_menuClick);
    Help_menu = action(helpMenu, QStringLiteral("Help_menu"), QStringLiteral("Помощь"), &TMainWindow::Help_menuClick);

    QToolBar *tools = addToolBar(QStringLiteral("Панель инструментов"));
    tools->setObjectName(QStringLiteral("ToolBar"));
    tools->setMovable(false);
    // Same as the menu helper, but for the tool bar: a standard style icon, with the hint used
    // both as text and as tooltip.
    auto button = [this, tools](const QString &name, const QString &hint, QStyle::StandardPixmap icon,
                                void (TMainWindow::*handler)()) {
        QAction *item = tools->addAction(style()->standardIcon(icon), hint);
        item->setObjectName(name);
        item->setToolTip(hint);
        connect(item, &QAction::triggered, this, handler);
        return item;
    };
    button(QStringLiteral("New_btn"), QStringLiteral("Новый"), QStyle::SP_FileIcon, &TMainWindow::New_btnClick);
    button(QStringLiteral("Open_btn"), QStringLiteral("Открыть"), QStyle::SP_DialogOpenButton,
           &TMainWindow::Open_btnClick);
    Save_btn = button(QStringLiteral("Save_btn"), QStringLiteral("Сохранить"), QStyle::SP_DialogSaveButton,
                      &TMainWindow::Save_Click);
    Save_btn->setEnabled(false);
    // The expanding spacer pushes the Exit and Help buttons to the right end of the tool bar.
    auto *spacer = new QWidget(tools);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tools->addWidget(spacer);
    button(QStringLiteral("Exit_btn"), QStringLiteral("Выход"), QStyle::SP_DialogCloseButton,
           &TMainWindow::Exit_menuClick);
    // The tool button "Помощь" opens the About window; only the menu item opens the help.
    button(QStringLiteral("Help_btn"), QStringLiteral("Помощь"), QStyle::SP_MessageBoxQuestion,
           &TMainWindow::About_menuClick);
}

void TMainWindow::BuildStatusBar() {
    RzClockStatus1 = Named(new QLabel(statusBar()), QStringLiteral("RzClockStatus1"), QStringLiteral("Время"));
    // The clock is ticked once immediately, so it does not stay blank for the first second before
    // the timer fires.
    auto tick = [this] { RzClockStatus1->setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))); };
    tick();
    auto *clock = new QTimer(this);
    connect(clock, &QTimer::timeout, this, tick);
    clock->start(1000);
    MainProgressBar = Named(new QProgressBar(statusBar()), QStringLiteral("MainProgressBar"), QStringLiteral("Ход операции"));
    // The range 0..100 matches the percent that ShowProgress writes straight into the bar.
    MainProgressBar->setRange(0, 100);
    MainProgressBar->setValue(0);
    MainProgressBar->setMaximumWidth(200);
    Status_Msg = Named(new QLabel(statusBar()), QStringLiteral("Status_Msg"), QStringLiteral("Состояние"));
    Project_msg = Named(new QLabel(QStringLiteral("Нет изменений"), statusBar()), QStringLiteral("Project_msg"),
                        QStringLiteral("Состояние проекта"));
    statusBar()->addWidget(RzClockStatus1);
    statusBar()->addWidget(MainProgressBar);
    // Stretch 1 gives the status message all the width the other widgets leave; the map and
    // project labels are permanent and sit at the right.
    statusBar()->addWidget(Status_Msg, 1);
    mapFile_ = Named(new QLabel(statusBar()), QStringLiteral("MapFile_msg"), QStringLiteral("Карта памяти"));
    statusBar()->addPermanentWidget(mapFile_);
    statusBar()->addPermanentWidget(Project_msg);
}

// ---- Project commands

void TMainWindow::New_btnClick() { NewProject(*program_); }
void TMainWindow::Open_btnClick() { OpenProject(*program_); }
void TMainWindow::Save_btnClick() { SaveProjectAs(*program_); }
void TMainWindow::Save_Click() { SaveCurrentProject(*program_); }
// Goes through closeEvent like any other close request.
void TMainWindow::Exit_menuClick() { close(); }

// closed_ makes CloseProgram run only once even if close is requested again. The event is always
// accepted, so closing is never refused here.
void TMainWindow::closeEvent(QCloseEvent *event) {
    if (!closed_) {
        closed_ = true;
        CloseProgram(*program_, [this] {
            hide();  // the question has been answered: the window goes, the program winds down
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        });
    }
    event->accept();
}

// A modal dialog on the stack; exec blocks until it is closed.
void TMainWindow::About_menuClick() {
    TForm1 about(program_->places, this);
    about.exec();
}

void TMainWindow::Help_menuClick() { ShowHelp(this, ToQ(program_->places.helpFile)); }

// Shares the viewport out evenly with integer division. Example: Table has 9 columns, so a 905 px
// viewport gives 100 px columns and the 5 px remainder stays empty; 2 rows at 57 px give 28 px
// rows. Column counts are fixed at 9 and 2 by MakeGrid, so the divisor is never zero.
void TMainWindow::Panel2Resize() {
    for (QTableWidget *grid : {Table, table1}) {
        if (!grid) continue;
        const int width = grid->viewport()->width() / grid->columnCount();
        const int height = grid->viewport()->height() / grid->rowCount();
        for (int c = 0; c < grid->columnCount(); ++c) grid->setColumnWidth(c, width);
        for (int r = 0; r < grid->rowCount(); ++r) grid->setRowHeight(r, height);
    }
}

// Only Resize events from the panel and the two grids trigger a re-layout. Every event is still
// passed to the base class, so nothing is swallowed.
bool TMainWindow::eventFilter(QObject *watched, QEvent *event) {
    // The grids share out their width and height evenly whenever the window or they change size.
    if ((watched == Panel2 || watched == Table || watched == table1) && event->type() == QEvent::Resize) Panel2Resize();
    return QMainWindow::eventFilter(watched, event);
}

// Ignores a click off the tabs (-1) and clicks on disabled device tabs. The cast to Page relies on
// the tab order set in the constructor.
void TMainWindow::RzPageControl1Click(int index) {
    if (index < 0 || !RzPageControl1->isTabEnabled(index)) return;
    program_->configTab.PageSelected(static_cast<Page>(index));
    RzPageControl1->widget(index)->setFocus();
}

// ---- StatusView

void TMainWindow::ShowStatus(const std::string &text) { Status_Msg->setText(ToQ(text)); }

// The parameter is ignored. program_ is still null while Program's own constructor calls into the
// views, so that case reads as unchanged.
void TMainWindow::ShowProjectState(bool) {
    // The state as it is now: a later switch may already have been made on another thread.
    const bool changed = program_ ? program_->project.Changed() : false;
    Project_msg->setText(changed ? QStringLiteral("Проект изменён") : QStringLiteral("Нет изменений"));
    // All three save commands follow the same flag, so Save, Save As and the tool button are
    // enabled or disabled together.
    for (QAction *save : {Save_btn, SaveAs_menu, Save_menu}) save->setEnabled(changed);
}

void TMainWindow::ShowProgress(int percent) { MainProgressBar->setValue(percent); }
void TMainWindow::SetTitle(const std::string &title) { setWindowTitle(ToQ(title)); }
void TMainWindow::ClearErrorLog() { ErrorLog->clear(); }
void TMainWindow::AddErrorLine(const std::string &line) { ErrorLog->appendPlainText(ToQ(line)); }

namespace {
// Message texts carry CR as their line break.
QString BoxText(const std::string &text) { return ToQ(text).replace(QLatin1Char('\r'), QLatin1Char('\n')); }
}  // namespace

// Only Ask uses the answerer's result; Notify, Warn and ShowError discard it.
bool TMainWindow::Ask(const std::string &question) {
    return answerer_.Show(this, Answerer::Box::Question, BoxText(question));
}
void TMainWindow::Notify(const std::string &text) { answerer_.Show(this, Answerer::Box::Notice, BoxText(text)); }
void TMainWindow::Warn(const std::string &text) { answerer_.Show(this, Answerer::Box::Warning, BoxText(text)); }
void TMainWindow::ShowError(const std::string &text) { answerer_.Show(this, Answerer::Box::Error, BoxText(text)); }

// Passes false for an open dialog (true in ChooseProjectToSave). A missing path from the answerer
// becomes nullopt.
std::optional<std::string> TMainWindow::ChooseProjectToOpen(const std::string &directory) {
    const auto path = answerer_.ChooseProject(this, false, ToQ(directory));
    return path ? std::optional<std::string>(ToStd(*path)) : std::nullopt;
}

std::optional<std::string> TMainWindow::ChooseProjectToSave(const std::string &directory) {
    const auto path = answerer_.ChooseProject(this, true, ToQ(directory));
    return path ? std::optional<std::string>(ToStd(*path)) : std::nullopt;
}

// Swaps the placeholder label for the tabs; nothing here shows the placeholder again.
void TMainWindow::ShowPages() {
    noProjectText_->hide();
    RzPageControl1->show();
}

// setCurrentIndex emits currentChanged, which also runs EnterMeasurementPage when the measurement
// page is chosen (connected in BuildMeasurePage). configTab is then told explicitly.
void TMainWindow::SelectPage(Page page) {
    RzPageControl1->setCurrentIndex(static_cast<int>(page));
    program_->configTab.PageSelected(page);
}

// Only the configuration and measurement tabs are switched; the link tab stays enabled.
void TMainWindow::EnableDevicePages(bool enabled) {
    RzPageControl1->setTabEnabled(1, enabled);
    RzPageControl1->setTabEnabled(2, enabled);
}

}  // namespace vilo::ui
