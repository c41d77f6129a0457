// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TrafficPanel.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/Answerer.h"
#include "ui/Widgets.h"

namespace vilo::ui {
namespace {

constexpr int kRefreshMs = 200;
// Always item 0 of the port list; Filter treats index 0 as no port filter.
const QString kAllPorts = QStringLiteral("все порты");
// PauseClick swaps the button between these two captions with the pause state.
const QString kPauseCaption = QStringLiteral("Пауза");
const QString kResumeCaption = QStringLiteral("Продолжить");

// The menu "Помощь", before which the panel's menu goes.
QAction *HelpMenuAction(QMainWindow *window) {
    // Finds the Help menu by its objectName rather than its caption. When no such menu exists, it
    // returns nullptr, and Qt's insertMenu then appends the new menu at the end of the bar.
    for (QAction *action : window->menuBar()->actions())
        if (action->menu() && action->menu()->objectName() == QStringLiteral("Help_mainmenu")) return action;
    return nullptr;
}

}  // namespace

// The panel's own toggleViewAction becomes the menu entry, so it opens and closes the dock and
// stays checked in step with its visibility. The panel is hidden right after docking, so the
// window starts with it closed.
TrafficPanel *TrafficPanel::Install(QMainWindow *window, Answerer &answerer) {
    auto *panel = new TrafficPanel(window, answerer);
    window->addDockWidget(::Qt::BottomDockWidgetArea, panel);
    panel->hide();
    auto *menu = new QMenu(QStringLiteral("Сервис"), window->menuBar());
    menu->setObjectName(QStringLiteral("Service_menu"));
    window->menuBar()->insertMenu(HelpMenuAction(window), menu);
    QAction *open = panel->toggleViewAction();
    open->setText(QStringLiteral("Монитор обмена"));
    open->setObjectName(QStringLiteral("TrafficMonitor_menu"));
    menu->addAction(open);
    return panel;
}

TrafficPanel::TrafficPanel(QMainWindow *window, Answerer &answerer)
    : QDockWidget(QStringLiteral("Монитор обмена"), window), answerer_(answerer) {
    Named(this, QStringLiteral("TrafficPanel"), QStringLiteral("Монитор обмена"),
          QStringLiteral("Запросы и ответы портов: время, порт, скорость, байты, контрольная сумма, код"));
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    auto *controls = new QHBoxLayout;

    TrafficPause = Named(new QPushButton(kPauseCaption, body), QStringLiteral("TrafficPause"), kPauseCaption,
                         QStringLiteral("Остановить и продолжить запись обмена"));
    // Checkable, so toggled(bool) hands the pause state straight to PauseClick.
    TrafficPause->setCheckable(true);
    TrafficPort = Named(new QComboBox(body), QStringLiteral("TrafficPort"), QStringLiteral("Порт"),
                        QStringLiteral("Показывать обмен только по этому порту"));
    TrafficPort->addItem(kAllPorts);
    // COM1..COM10 are offered from the start. Other ports the monitor has seen are appended later
    // by OfferPorts.
    for (int n = 1; n <= 10; ++n) TrafficPort->addItem(QStringLiteral("COM%1").arg(n));
    TrafficAddress = Named(new QSpinBox(body), QStringLiteral("TrafficAddress"), QStringLiteral("Адрес"),
                           QStringLiteral("Показывать обмен только с этим адресом"));
    // -1 is the minimum, so the spin box shows the special text "все адреса" for it. Filter treats
    // any negative value as no address filter.
    TrafficAddress->setRange(-1, 255);
    TrafficAddress->setSpecialValueText(QStringLiteral("все адреса"));
    TrafficAddress->setValue(-1);
    TrafficClear = Named(new QPushButton(QStringLiteral("Очистить"), body), QStringLiteral("TrafficClear"),
                         QStringLiteral("Очистить"), QStringLiteral("Забыть записанный обмен"));
    TrafficSave = Named(new QPushButton(QStringLiteral("Сохранить..."), body), QStringLiteral("TrafficSave"),
                        QStringLiteral("Сохранить"), QStringLiteral("Сохранить показанные строки в текстовый файл"));
    TrafficCount = Named(new QLabel(body), QStringLiteral("TrafficCount"));

    controls->addWidget(TrafficPause);
    controls->addWidget(new QLabel(QStringLiteral("Порт:"), body));
    controls->addWidget(TrafficPort);
    controls->addWidget(new QLabel(QStringLiteral("Адрес:"), body));
    controls->addWidget(TrafficAddress);
    controls->addWidget(TrafficClear);
    controls->addWidget(TrafficSave);
    controls->addStretch(1);
    controls->addWidget(TrafficCount);
    layout->addLayout(controls);

    TrafficLog = Named(new QPlainTextEdit(body), QStringLiteral("TrafficLog"), QStringLiteral("Обмен"));
    TrafficLog->setReadOnly(true);
    TrafficLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    TrafficLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The view never holds more lines than the monitor keeps.
    TrafficLog->setMaximumBlockCount(static_cast<int>(monitor_.Capacity()));
    layout->addWidget(TrafficLog, 1);
    setWidget(body);

    connect(TrafficPause, &QPushButton::toggled, this, &TrafficPanel::PauseClick);
    connect(TrafficClear, &QPushButton::clicked, this, &TrafficPanel::ClearClick);
    connect(TrafficSave, &QPushButton::clicked, this, &TrafficPanel::SaveClick);
    // Any change of port or address rebuilds the view from the start under the new filter.
    connect(TrafficPort, &QComboBox::currentIndexChanged, this, &TrafficPanel::Rebuild);
    connect(TrafficAddress, &QSpinBox::valueChanged, this, &TrafficPanel::Rebuild);

    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(kRefreshMs);
    connect(refreshTimer_, &QTimer::timeout, this, &TrafficPanel::Refresh);
    // Drawn only while opened from the menu (or shown as the window lays its docks out).
    connect(toggleViewAction(), &QAction::toggled, this, [this](bool visible) {
        // Refreshes at once, so the view is current when it opens rather than one timer period
        // later. The timer is stopped while the dock is hidden, so a closed panel costs no
        // redraws.
        if (visible) {
            Refresh();
            refreshTimer_->start();
        } else {
            refreshTimer_->stop();
        }
    });
}

TrafficFilter TrafficPanel::Filter() const {
    TrafficFilter filter;
    // Index 0 is "все порты". Any other choice filters by the port's text as shown, so ports added
    // by OfferPorts filter the same way as COM1..COM10.
    if (TrafficPort->currentIndex() > 0) filter.port = ToStd(TrafficPort->currentText());
    if (TrafficAddress->value() >= 0) filter.address = TrafficAddress->value();
    return filter;
}

// Ports are offered first, so a port seen in this batch is already in the combo. shownUpTo_
// follows each appended record's sequence; after records up to 42 are drawn, the next call passes
// 42 to the monitor. The count line reads, for example, "записей: 120 из 1000", taken from the
// monitor's size and capacity.
void TrafficPanel::Refresh() {
    OfferPorts();
    for (const TrafficRecord &record : monitor_.Records(Filter(), shownUpTo_)) {
        TrafficLog->appendPlainText(ToQ(TrafficLine(record)));
        shownUpTo_ = record.sequence;
    }
    TrafficCount->setText(QStringLiteral("записей: %1 из %2").arg(monitor_.Size()).arg(monitor_.Capacity()));
}

// Resetting shownUpTo_ to 0 makes Refresh take every kept record that matches the new filter.
void TrafficPanel::Rebuild() {
    TrafficLog->clear();
    shownUpTo_ = 0;
    Refresh();
}

void TrafficPanel::OfferPorts() {
    for (const std::string &port : monitor_.Ports())
        if (TrafficPort->findText(ToQ(port)) < 0) TrafficPort->addItem(ToQ(port));
}

void TrafficPanel::PauseClick(bool paused) {
    monitor_.SetPaused(paused);
    TrafficPause->setText(paused ? kResumeCaption : kPauseCaption);
}

// The monitor and the view are both emptied; Refresh then redraws the count and anything recorded
// since.
void TrafficPanel::ClearClick() {
    monitor_.Clear();
    TrafficLog->clear();
    Refresh();
}

// The chooser starts in the home directory, and a cancelled choice does nothing. The monitor saves
// with the current filter, so the file holds the lines the view shows. A failed write is reported
// in an error box naming the file.
void TrafficPanel::SaveClick() {
    const std::optional<QString> file = answerer_.ChooseTrafficFile(this, QDir::homePath());
    if (!file) return;
    if (!monitor_.Save(ToStd(*file), Filter()))
        answerer_.Show(this, Answerer::Box::Error, QStringLiteral("Не удалось записать файл %1").arg(*file));
}

}  // namespace vilo::ui
