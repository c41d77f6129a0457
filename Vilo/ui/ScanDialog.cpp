// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ScanDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include "ui/Widgets.h"

namespace vilo::ui {
namespace {

// The number of headers sets the table's column count. Their order must match the cells list built
// in DrawPending.
const QStringList kColumns = {QStringLiteral("Порт"),       QStringLiteral("Адрес"),  QStringLiteral("Скорость"),
                              QStringLiteral("Зав. номер"), QStringLiteral("Сенсор"), QStringLiteral("Версия"),
                              QStringLiteral("Усреднений")};

QSpinBox *Spin(QWidget *parent, const QString &name, const QString &caption, int low, int high, int value) {
    auto *spin = Named(new QSpinBox(parent), name, caption);
    spin->setRange(low, high);
    spin->setValue(value);
    return spin;
}

// index is zero-based into COM1..COM(kSearchPortCount), so index 0 selects COM1.
QComboBox *Ports(QWidget *parent, const QString &name, const QString &caption, int index) {
    auto *box = Named(new QComboBox(parent), name, caption);
    for (int i = 1; i <= kSearchPortCount; ++i) box->addItem(QStringLiteral("COM%1").arg(i));
    box->setCurrentIndex(index);
    return box;
}

// The event type is registered once, when the program starts. HandOver posts it and customEvent
// answers it.
const QEvent::Type kDrawEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Found cells can be selected but not edited.
QTableWidgetItem *Cell(const QString &text) {
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

}  // namespace

ScanDialog::ScanDialog(Program &program, const SearchRange &start, QWidget *parent)
    : QDialog(parent), program_(program) {
    Named(this, QStringLiteral("ScanDialog"), QStringLiteral("Обзор линии"));
    setWindowTitle(QStringLiteral("Обзор линии"));
    auto *layout = new QVBoxLayout(this);

    auto *range = new QGroupBox(QStringLiteral("Где искать"), this);
    auto *grid = new QGridLayout(range);
    portMin_ = Ports(range, QStringLiteral("ScanPortMin"), QStringLiteral("Порты от"), start.firstPortIndex);
    portMax_ = Ports(range, QStringLiteral("ScanPortMax"), QStringLiteral("Порты до"), start.lastPortIndex);
    addrMin_ = Spin(range, QStringLiteral("ScanAddrMin"), QStringLiteral("Адреса от"), 0, 255, start.firstAddress);
    addrMax_ = Spin(range, QStringLiteral("ScanAddrMax"), QStringLiteral("Адреса до"), 0, 255, start.lastAddress);
    // The reply timeout is limited to 50–10000 ms and starts at kScanTimeout, not at a value taken
    // from start.
    timeout_ = Spin(range, QStringLiteral("ScanTimeout"), QStringLiteral("Ожидание ответа, мс"), 50, 10000, kScanTimeout);
    auto *rates = new QGridLayout;
    // Baud boxes are laid out four per row, so i = 5 goes to row 1, column 1. Only the start
    // range's rate is checked.
    for (std::size_t i = 0; i < kBaudList.size(); ++i) {
        const QString rate = QString::number(kBaudList[i]);
        // The box text is the bare rate, because RangeShown reads the rate back from it with
        // toInt.
        auto *box = Named(new QCheckBox(rate, range), QStringLiteral("ScanBaud") + rate, rate + QStringLiteral(" бод"));
        box->setChecked(kBaudList[i] == start.baudRate);
        rates->addWidget(box, static_cast<int>(i) / 4, static_cast<int>(i) % 4);
        bauds_.push_back(box);
    }
    grid->addWidget(new QLabel(QStringLiteral("Порты: от"), range), 0, 0);
    grid->addWidget(portMin_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("до"), range), 0, 2);
    grid->addWidget(portMax_, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Адреса: от"), range), 1, 0);
    grid->addWidget(addrMin_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("до"), range), 1, 2);
    grid->addWidget(addrMax_, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Ожидание ответа, мс"), range), 2, 0);
    grid->addWidget(timeout_, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Скорости, бод:"), range), 0, 4);
    grid->addLayout(rates, 1, 4, 2, 1);
    layout->addWidget(range);

    auto *run = new QHBoxLayout;
    startStop_ = Named(new QPushButton(QStringLiteral("Начать обзор"), this), QStringLiteral("ScanStartBtn"),
                       QStringLiteral("Начать обзор"), QStringLiteral("Опросить все адреса на всех выбранных скоростях"));
    progress_ = Named(new QProgressBar(this), QStringLiteral("ScanProgress"), QStringLiteral("Ход обзора"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    where_ = Named(new QLabel(this), QStringLiteral("ScanWhere"), QStringLiteral("Где идёт опрос"));
    run->addWidget(startStop_);
    run->addWidget(progress_, 1);
    run->addWidget(where_);
    layout->addLayout(run);

    table_ = Named(new QTableWidget(0, kColumns.size(), this), QStringLiteral("ScanTable"),
                   QStringLiteral("Найденные приборы"));
    table_->setHorizontalHeaderLabels(kColumns);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->setVisible(false);
    layout->addWidget(table_, 1);

    auto *buttons = new QDialogButtonBox(this);
    pick_ = Named(new QPushButton(QStringLiteral("Работать с выбранным"), this), QStringLiteral("ScanPickBtn"),
                  QStringLiteral("Работать с выбранным"), QStringLiteral("Сделать выбранный прибор текущим"));
    pick_->setEnabled(false);
    buttons->addButton(pick_, QDialogButtonBox::AcceptRole);
    buttons->addButton(Named(new QPushButton(QStringLiteral("Закрыть"), this), QStringLiteral("ScanCloseBtn")),
                       QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    connect(startStop_, &QPushButton::clicked, this, &ScanDialog::StartStopClick);
    connect(pick_, &QPushButton::clicked, this, &ScanDialog::PickClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &ScanDialog::reject);
    // Pick is allowed only between scans and only with a row selected; ShowRunning keeps the same
    // rule.
    connect(table_, &QTableWidget::itemSelectionChanged, this,
            [this] { pick_->setEnabled(!scanning_ && !table_->selectedItems().isEmpty()); });
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { PickClick(); });
    resize(720, 460);
}

// Destroying the dialog mid-scan first lets the scan finish its queued calls, so none of them
// reach a deleted object.
ScanDialog::~ScanDialog() { StopAndWait(); }

// RangeShown takes ports by combo index and collects the checked rates in kBaudList order. The
// result can have no rates at all, which is left to ScanRangeProblem to judge.
ScanRange ScanDialog::RangeShown() const {
    ScanRange range{.firstPortIndex = portMin_->currentIndex(),
                    .lastPortIndex = portMax_->currentIndex(),
                    .firstAddress = addrMin_->value(),
                    .lastAddress = addrMax_->value(),
                    .baudRates = {},
                    .timeoutMs = timeout_->value()};
    for (const QCheckBox *box : bauds_)
        if (box->isChecked()) range.baudRates.push_back(box->text().toInt());
    return range;
}

// While a scan runs, the button only asks it to stop. The controls come back later, when the
// scan's end result is drawn through ScanEnded.
void ScanDialog::StartStopClick() {
    if (scanning_) {
        StopScan(program_.Context());
        return;
    }
    const ScanRange range = RangeShown();
    // A bad range is reported in the status label and no scan starts.
    if (const std::string problem = ScanRangeProblem(range); !problem.empty()) {
        where_->setText(ToQ(problem));
        return;
    }
    // Results and rows are cleared together so that table row n stays found_[n], which PickClick
    // relies on.
    found_.clear();
    table_->setRowCount(0);
    progress_->setValue(0);
    // The dialog itself receives progress and finds. The end callback hands its result over like
    // any other report, so the end is drawn in order after the last find.
    const Outcome started = StartScan(program_.Context(), range, *this, [this](const ScanResult &result) {
        // The inner lambda takes result by reference. This holds because HandOver calls it at
        // once, under the lock, before returning.
        HandOver([&](Pending &pending) { pending.ended = result; });
    });
    // If the scan does not start, the controls stay enabled and the button keeps its start
    // caption.
    if (started.Succeeded()) ShowRunning(true);
}

void ScanDialog::ShowRunning(bool running) {
    scanning_ = running;
    startStop_->setText(running ? QStringLiteral("Остановить обзор") : QStringLiteral("Начать обзор"));
    for (QWidget *control : std::initializer_list<QWidget *>{portMin_, portMax_, addrMin_, addrMax_, timeout_})
        control->setEnabled(!running);
    for (QCheckBox *box : bauds_) box->setEnabled(!running);
    pick_->setEnabled(!running && !table_->selectedItems().isEmpty());
}

// HandOver may be called from the scan's side. It merges each report into pending_ under the mutex
// and posts at most one draw event until DrawPending has taken the state, so a burst of reports
// costs a single redraw.
template <typename Change>
void ScanDialog::HandOver(Change change) {
    std::lock_guard lock(pendingMutex_);
    change(pending_);
    if (drawPosted_) return;
    drawPosted_ = true;
    QCoreApplication::postEvent(this, new QEvent(kDrawEvent));
}

void ScanDialog::ShowScanProgress(int percent, const std::string &port, int address, int baudRate) {
    // Only the newest progress survives until the next draw; earlier ones are overwritten.
    HandOver([&](Pending &pending) { pending.progress = Progress{percent, port, address, baudRate}; });
}

void ScanDialog::AddFoundTransmitter(const FoundTransmitter &found) {
    HandOver([&](Pending &pending) { pending.found.push_back(found); });
}

// The only events of its own the dialog is posted are the scan's; the event carries nothing
// (what to draw is in the pending state) and is not looked at.
void ScanDialog::customEvent(QEvent *) { DrawPending(); }

// DrawPending takes the whole pending state under the lock and draws outside it, so the scan is
// never held up by widget work. pending_ is reset explicitly because a moved-from vector or
// optional is not guaranteed empty.
void ScanDialog::DrawPending() {
    Pending taken;
    {
        std::lock_guard lock(pendingMutex_);
        taken = std::move(pending_);
        pending_ = {};
        // The flag is cleared before drawing, so a report arriving during the draw posts a fresh
        // event instead of being lost.
        drawPosted_ = false;
    }
    for (const FoundTransmitter &found : taken.found) {
        found_.push_back(found);
        const int row = table_->rowCount();
        table_->insertRow(row);
        // An unidentified device shows its serial with "?" appended and an empty sensor cell.
        const QStringList cells = {ToQ(found.port),
                                   QString::number(found.address),
                                   QString::number(found.baudRate),
                                   ToQ(found.serial) + (found.identified ? QString() : QStringLiteral("?")),
                                   found.identified ? QString::number(found.sensor) : QString(),
                                   ToQ(found.version),
                                   ToQ(found.averaging)};
        for (int column = 0; column < cells.size(); ++column) table_->setItem(row, column, Cell(cells[column]));
        table_->resizeColumnsToContents();
        // The first device found is selected automatically, so Pick is ready once the scan ends.
        if (row == 0) table_->selectRow(0);
    }
    if (const std::optional<Progress> &p = taken.progress) {
        progress_->setValue(p->percent);
        // A progress report with an empty port clears the location text.
        where_->setText(p->port.empty() ? QString()
                                        : QStringLiteral("%1, адрес %2, %3 бод").arg(ToQ(p->port)).arg(p->address).arg(p->baudRate));
    }
    if (taken.ended) ScanEnded(*taken.ended);  // the scan's last hand-over
}

void ScanDialog::ScanEnded(const ScanResult &result) {
    ShowRunning(false);
    // Done reports how many devices this scan found. Any ending not listed is shown as a failed
    // scan.
    switch (result.outcome.ending) {
    case Ending::Done: where_->setText(QStringLiteral("Найдено приборов: %1").arg(found_.size())); break;
    case Ending::Stopped: where_->setText(QStringLiteral("Обзор остановлен")); break;
    case Ending::NotFound: where_->setText(QStringLiteral("Приборы не найдены")); break;
    default: where_->setText(QStringLiteral("Обзор не выполнен: см. окно ошибок обмена")); break;
    }
}

void ScanDialog::PickClick() {
    const int row = table_->currentRow();
    // The guard covers a running scan, no current row, and a row without a matching found_ entry.
    if (scanning_ || row < 0 || row >= static_cast<int>(found_.size())) return;
    // The dialog closes only if the core accepts the device; otherwise it stays open.
    if (PickTransmitter(program_.Context(), found_[static_cast<std::size_t>(row)]).Succeeded()) accept();
}

// The close button and Escape both end here, so a running scan is stopped and waited for before
// the dialog hides.
void ScanDialog::reject() {
    StopAndWait();
    QDialog::reject();
}

void ScanDialog::StopAndWait() {
    // StopAndWait returns at once when no scan runs. Otherwise the loop below ends when ScanEnded
    // clears scanning_.
    if (!scanning_) return;
    StopScan(program_.Context());
    // The scan's last calls to this dialog are queued: the event loop turns until its end has
    // been shown, so that nothing is left to reach a dialog that is gone.
    while (scanning_) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Each turn handles events for up to 10 ms and then sleeps 1 ms, so the wait does not spin
        // the processor.
        QThread::msleep(1);
    }
}

}  // namespace vilo::ui
