// SPDX-License-Identifier: GPL-3.0-or-later
// The page "Измерение, график": the two grids of the latest values, StartStop, and the chart of
// one quantity with its controls. The chart model (ChartModel) keeps every point; the widget
// holds only the visible line and is redrawn at most about 25 times a second.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <qcustomplot.h>

#include "ui/ChartPrinter.h"
#include "ui/MainForm.h"
#include "ui/NumericEdit.h"
#include "ui/Widgets.h"

namespace vilo::ui {
namespace {

// Row 0 holds the headers on a button-coloured background, and row 1 holds the values. Every item
// is created up front, so SetHeaders, SetCell and ClearTable can call item() without a null check.
// The grid cannot be edited, selected, focused or scrolled.
QTableWidget *MakeGrid(QWidget *parent, const QString &name, int columns) {
    auto *grid = Named(new QTableWidget(2, columns, parent), name);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setFocusPolicy(::Qt::NoFocus);
    grid->setHorizontalScrollBarPolicy(::Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(::Qt::ScrollBarAlwaysOff);
    grid->setMaximumHeight(60);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < columns; ++column) {
            auto *item = new QTableWidgetItem;
            item->setTextAlignment(::Qt::AlignRight | ::Qt::AlignVCenter);
            if (row == 0) item->setBackground(parent->palette().button());
            grid->setItem(row, column, item);
        }
    return grid;
}

// A fixed 31×31 button carrying a glyph, with the hint passed to Named twice.
QPushButton *Arrow(QWidget *parent, const QString &name, const QString &glyph, const QString &hint) {
    auto *button = Named(new QPushButton(glyph, parent), name, hint, hint);
    button->setFixedSize(31, 31);
    return button;
}

}  // namespace

// Table spans grid columns 0–3 and table1 sits in column 4. Column 0 gets stretch 4, so the wide
// grid takes most of the width.
QWidget *TMainWindow::BuildMeasurePage() {
    auto *page = Named(new QWidget, QStringLiteral("TabSheet6"), QStringLiteral("Измерение, график"));
    auto *layout = new QGridLayout(page);
    Table = MakeGrid(page, QStringLiteral("Table"), 9);
    table1 = MakeGrid(page, QStringLiteral("table1"), 2);
    layout->addWidget(Table, 0, 0, 1, 4);
    layout->addWidget(table1, 0, 4);
    layout->setColumnStretch(0, 4);
    // Filters on the grids themselves, so their cells are re-shared through eventFilter and
    // Panel2Resize whenever they change size.
    Table->installEventFilter(this);
    table1->installEventFilter(this);

    StartStop = Named(new QPushButton(QStringLiteral("Начать измерение"), page), QStringLiteral("StartStop"),
                      QStringLiteral("Начать измерение"));
    // Checkable, so clicked delivers the new checked state as StartStopClick's down argument.
    StartStop->setCheckable(true);
    connect(StartStop, &QPushButton::clicked, this, &TMainWindow::StartStopClick);
    auto *refresh = Named(new QPushButton(QStringLiteral("Восстановить границы графика"), page),
                          QStringLiteral("RefreshBtn"), QStringLiteral("Восстановить границы графика"),
                          QStringLiteral("АвтоУстановка границ"));
    auto *clear = Named(new QPushButton(QStringLiteral("Очистить график"), page), QStringLiteral("ClrBtn"),
                        QStringLiteral("Очистить график"));
    auto *print = Named(new QPushButton(QStringLiteral("Печать графика"), page), QStringLiteral("Print_Btn"),
                        QStringLiteral("Печать графика"));
    auto *save = Named(new QPushButton(QStringLiteral("Сохранить график..."), page), QStringLiteral("SaveChartBtn"),
                       QStringLiteral("Сохранить график"), QStringLiteral("Сохранить график в файл PDF или PNG"));
    // Only the model's bounds change here; the widget shows them when the redraw timer finds a new
    // revision.
    connect(refresh, &QPushButton::clicked, this, [this] { chart_.ResetChartBounds(); });
    connect(clear, &QPushButton::clicked, this, [this] { ClearChart(*program_); });
    connect(print, &QPushButton::clicked, this, &TMainWindow::Print_BtnClick);
    connect(save, &QPushButton::clicked, this, &TMainWindow::SaveChartClick);

    auto *move = Named(new QGroupBox(QStringLiteral("Смещение"), page), QStringLiteral("GroupBox7"), QStringLiteral("Смещение"));
    auto *moveLayout = new QHBoxLayout(move);
    // Each entry gives the model's direction, the object name, the glyph and the hint. Names are
    // Latin-1, while glyphs and hints are non-ASCII and read as UTF-8.
    const std::tuple<MoveButton, const char *, const char *, const char *> moves[] = {
        {MoveButton::LeftMoveBtn, "LeftMoveBtn", "◀", "Сместить влево"},
        {MoveButton::DownMoveBtn, "DownMoveBtn", "▼", "Сместить вниз"},
        {MoveButton::UpMoveBtn, "UpMoveBtn", "▲", "Сместить вверх"},
        {MoveButton::RightMoveBtn, "RightMoveBtn", "▶", "Сместить вправо"}};
    for (const auto &[which, name, glyph, hint] : moves) {
        QPushButton *button = Arrow(move, QString::fromLatin1(name), QString::fromUtf8(glyph), QString::fromUtf8(hint));
        // Copied into a plain local and captured by value, so each button keeps its own direction
        // after the loop ends.
        const MoveButton shift = which;
        connect(button, &QPushButton::clicked, this, [this, shift] { chart_.Move(shift); });
        moveLayout->addWidget(button);
    }
    auto *stretch = Named(new QGroupBox(QStringLiteral("Растяжение/Сжатие"), page), QStringLiteral("GroupBox8"),
                          QStringLiteral("Растяжение/Сжатие"));
    auto *stretchLayout = new QHBoxLayout(stretch);
    const std::tuple<StretchButton, const char *, const char *, const char *> stretches[] = {
        {StretchButton::LeftScrathBtn, "LeftScrathBtn", "↕", "Сжать по вертикали"},
        {StretchButton::DownScrathBtn, "DownScrathBtn", "↔", "Сжать по горизонтали"},
        {StretchButton::UpScrathBtn, "UpScrathBtn", "⇕", "Растянуть по вертикали"},
        {StretchButton::RightScrathBtn, "RightScrathBtn", "⇔", "Растянуть по горизонтали"}};
    for (const auto &[which, name, glyph, hint] : stretches) {
        QPushButton *button = Arrow(stretch, QString::fromLatin1(name), QString::fromUtf8(glyph), QString::fromUtf8(hint));
        const StretchButton resize = which;
        connect(button, &QPushButton::clicked, this, [this, resize] { chart_.Stretch(resize); });
        stretchLayout->addWidget(button);
    }

    D_1 = Named(new QComboBox(page), QStringLiteral("D_1"), QStringLiteral("Величина на графике"));
    for (const std::string_view item : kQuantityItems) D_1->addItem(QString::fromUtf8(item.data(), static_cast<int>(item.size())));
    // The start index is set before the connect below, so the initial selection does not call
    // D_1Change.
    D_1->setCurrentIndex(kStartupD1Index);
    connect(D_1, &QComboBox::currentIndexChanged, this, &TMainWindow::D_1Change);
    StepSelect = Named(new QComboBox(page), QStringLiteral("StepSelect"), QStringLiteral("Время по X"),
                       QStringLiteral("Размерность оси абсцисс..."));
    StepSelect->addItems({QStringLiteral("мин."), QStringLiteral("час.")});
    connect(StepSelect, &QComboBox::currentIndexChanged, this, &TMainWindow::StepSelectChange);
    StepDrow = Named(new QComboBox(page), QStringLiteral("StepDrow"), QStringLiteral("Частота выбора отсчётов из прибора"),
                     QStringLiteral("Частота выбора отсчётов из прибора"));
    StepDrow->addItems({QStringLiteral("max"), QStringLiteral("1 с"), QStringLiteral("10 с"), QStringLiteral("1 мин"),
                        QStringLiteral("10 мин"), QStringLiteral("1 час")});
    // Hidden, but its index is still passed to Start, and ShowMeasurementRunning still enables and
    // disables it.
    StepDrow->setCurrentIndex(kStepDrowDesignItem);
    StepDrow->hide();
    CheckBox1 = Named(new QCheckBox(QStringLiteral("Следить за обновлением"), page), QStringLiteral("CheckBox1"),
                      QStringLiteral("Следить за обновлением"));
    CheckBox2 = Named(new QCheckBox(QStringLiteral("Начинать построение из нуля"), page), QStringLiteral("CheckBox2"),
                      QStringLiteral("Начинать построение из нуля"));
    // Follow-updates goes to the measurement at once, while CheckBox2 and StepSelect are only read
    // when a run starts.
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { program_->measurement.SetFollowUpdates(on); });
    auto *label30 = Named(new QLabel(QStringLiteral("Время по X"), page), QStringLiteral("Label30"));
    label30->setBuddy(StepSelect);

    auto *controls = new QGridLayout;
    controls->addWidget(StartStop, 0, 0);
    controls->addWidget(D_1, 0, 1);
    controls->addWidget(label30, 0, 2);
    controls->addWidget(StepSelect, 0, 3);
    controls->addWidget(CheckBox1, 0, 4);
    controls->addWidget(CheckBox2, 0, 5);
    controls->addWidget(move, 1, 0);
    controls->addWidget(stretch, 1, 1);
    controls->addWidget(refresh, 1, 2, 1, 2);
    controls->addWidget(clear, 1, 4);
    controls->addWidget(print, 1, 5);
    controls->addWidget(save, 1, 6);
    layout->addLayout(controls, 1, 0, 1, 5);
    layout->addWidget(BuildMqttControls(page), 3, 0, 1, 5);
    // BuildChart must create Chart1 before it is added to the layout. The chart's row 2 takes all
    // spare height, and the MQTT row sits below it in row 3.
    BuildChart(page);
    layout->addWidget(Chart1, 2, 0, 1, 5);
    layout->setRowStretch(2, 1);
    // RzPageControl1 already exists, because the constructor creates it before calling
    // BuildMeasurePage. currentChanged fires for user switches and for SelectPage alike.
    connect(RzPageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == static_cast<int>(Page::Measurement)) EnterMeasurementPage(*program_);
    });
    return page;
}

// Publishing the run on an MQTT broker: the setting is kept with the project, and a run
// started with it publishes every cycle (the rules are RunPublishing's).
QWidget *TMainWindow::BuildMqttControls(QWidget *page) {
    auto *group = Named(new QGroupBox(QStringLiteral("MQTT"), page), QStringLiteral("MqttGroup"),
                        QStringLiteral("Публикация измерений по MQTT"));
    auto *row = new QHBoxLayout(group);
    MqttPublish = Named(new QCheckBox(QStringLiteral("Публиковать по MQTT"), group), QStringLiteral("MqttPublish"),
                        QStringLiteral("Публиковать по MQTT"),
                        QStringLiteral("Каждый цикл измерения отправляется брокеру MQTT"));
    MqttUrl = Named(new QLineEdit(group), QStringLiteral("MqttUrl"), QStringLiteral("Адрес брокера"),
                    QStringLiteral("mqtt://ХОСТ[:ПОРТ] или mqtts://ХОСТ[:ПОРТ]"));
    // Only a placeholder; the field itself starts empty.
    MqttUrl->setPlaceholderText(QStringLiteral("mqtt://localhost:1883"));
    MqttCredentials = Named(new QLineEdit(group), QStringLiteral("MqttCredentials"),
                            QStringLiteral("Файл с именем и паролем"),
                            QStringLiteral("Файл, доступный только вам: имя в первой строке, пароль во второй"));
    MqttCredentials->setPlaceholderText(QStringLiteral("файл с именем и паролем (необязательно)"));
    MqttState = Named(new QLabel(group), QStringLiteral("MqttState"));
    row->addWidget(MqttPublish);
    row->addWidget(MqttUrl, 2);
    row->addWidget(MqttCredentials, 2);
    row->addWidget(MqttState, 3);
    // textEdited fires only for typing, not for setText from code. toggled fires for setChecked
    // too, so setting the checkbox programmatically also reports a change.
    connect(MqttPublish, &QCheckBox::toggled, this, &TMainWindow::MqttControlsChanged);
    connect(MqttUrl, &QLineEdit::textEdited, this, &TMainWindow::MqttControlsChanged);
    connect(MqttCredentials, &QLineEdit::textEdited, this, &TMainWindow::MqttControlsChanged);
    return group;
}

// Each change sends all three fields together as one setting, read from the widgets as they are
// now.
void TMainWindow::MqttControlsChanged() {
    program_->configTab.MqttSettingChanged(
        {.Publish = MqttPublish->isChecked(), .Url = ToStd(MqttUrl->text()), .Credentials = ToStd(MqttCredentials->text())});
}

// An unchecking click means "stop". The button is forced back to checked, and
// ShowMeasurementRunning(false) releases it once the run has really ended.
void TMainWindow::StartStopClick(bool down) {
    if (!down) {
        StartStop->setChecked(true);  // up only when the job has ended
        program_->measurement.RequestStop();
        return;
    }
    // Publishing checks its setting and the device before anything starts. A returned problem text
    // aborts the start and is shown as an error.
    if (const auto problem = publishing_->BeforeStart(program_->configTab.WindowValues().Mqtt, program_->device.Get())) {
        StartStop->setChecked(false);
        ShowError(*problem);
        return;
    }
    MqttState->clear();
    // The options are read at this moment; CheckBox2, StepSelect and StepDrow are disabled for the
    // whole run by ShowMeasurementRunning.
    const bool started = program_->measurement.Start(
        {.startFromZero = CheckBox2->isChecked(), .stepSelect = StepSelect->currentIndex(), .stepDrow = StepDrow->currentIndex()});
    // If the measurement refused to start, the button is released and publishing is told the run
    // ended, so its BeforeStart is paired with AfterEnd.
    if (!started) {
        StartStop->setChecked(false);
        publishing_->AfterEnd();
    }
}

void TMainWindow::BuildChart(QWidget *page) {
    Chart1 = Named(new QCustomPlot(page), QStringLiteral("Chart1"), QStringLiteral("График"));
    Chart1->setMinimumHeight(200);
    // The widget has a single graph, index 0. LoadVisibleLine reloads it with whichever quantity
    // is visible and renames it to match.
    Chart1->addGraph()->setPen(QPen(::Qt::red));
    Chart1->graph(0)->setObjectName(QString::fromUtf8(kSeriesNames[kStartupD1Index].data()));
    Chart1->axisRect()->setBackground(::Qt::white);
    for (QCPAxis *axis : {Chart1->xAxis, Chart1->yAxis}) {
        axis->grid()->setPen(QPen(::Qt::darkGray, 0, ::Qt::DotLine));
        axis->setBasePen(QPen(::Qt::black));
        axis->setTickPen(QPen(::Qt::red));
        axis->setSubTickPen(QPen(::Qt::green));
    }
    Chart1->xAxis->setLabel(QStringLiteral("Время, мин."));
    // The wheel zooms and a drag pans; the ranges the user sees that way become fixed bounds.
    Chart1->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // rangeChanged also fires for the setRange calls in RedrawChart; ChartRangeChangedByUser tells
    // the two apart through settingRanges_.
    connect(Chart1->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange &range) { ChartRangeChangedByUser(Axis::Bottom, range); });
    connect(Chart1->yAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange &range) { ChartRangeChangedByUser(Axis::Left, range); });

    // Inside the chart, hidden: the output signal choice and its buttons.
    auto *signal = new QGroupBox(QStringLiteral("Величина выходного сигнала"), Chart1);
    auto *signalLayout = new QVBoxLayout(signal);
    // Only RadioGroup3 is kept in a member. Its clicks go to configTab as the item index 0..2.
    RadioGroup3 = new QButtonGroup(signal);
    RadioGroup3->setObjectName(QStringLiteral("RadioGroup3"));
    const QStringList items = {QStringLiteral("Измерение"), QStringLiteral("J=Jmin"), QStringLiteral("J=Jmax")};
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], signal);
        RadioGroup3->addButton(button, i);
        signalLayout->addWidget(button);
    }
    // Starts on item 0, "Измерение".
    RadioGroup3->button(0)->setChecked(true);
    connect(RadioGroup3, &QButtonGroup::idClicked, this, [this](int item) { program_->configTab.OutputSignalSelected(item); });
    signal->hide();
    Named(new QPushButton(QStringLiteral("Записать параметры в прибор"), Chart1), QStringLiteral("WriteKoeffBtn1"))->hide();
    Named(new QPushButton(QStringLiteral("Установить"), Chart1), QStringLiteral("UstBtn"))->hide();
    Named(new NumericEdit(QStringLiteral("0"), Chart1), QStringLiteral("Jmesure_Edit"))->hide();
}

// The index goes to the model, which decides visibility. RedrawChart then picks the
// lowest-numbered visible quantity.
void TMainWindow::D_1Change(int index) { chart_.SelectVisible(index); }

// Only the axis label changes here; the data stays as it is. The queued replot is merged with any
// other pending replot.
void TMainWindow::StepSelectChange(int index) {
    Chart1->xAxis->setLabel(index == kStepSelectHours ? QStringLiteral("Время, час.") : QStringLiteral("Время, мин."));
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

// Ranges that RedrawChart sets itself are skipped. Drag and zoom ranges are stored in the model as
// the user's bounds.
void TMainWindow::ChartRangeChangedByUser(Axis axis, const QCPRange &range) {
    if (settingRanges_) return;  // the program's own zoom fixes nothing
    chart_.SetRange(axis, range.lower, range.upper);
}

// The widget holds the visible line only: loaded whole when another line becomes visible or
// the line's earlier points changed (a clear), appended to from where it stopped otherwise.
void TMainWindow::LoadVisibleLine(int quantity) {
    // Quantity 0 means no line is visible, which gives count and generation 0 and an empty graph.
    QCPGraph *graph = Chart1->graph(0);
    const std::size_t count = quantity > 0 ? chart_.PointCount(quantity) : 0;
    const std::uint64_t generation = quantity > 0 ? chart_.LineGeneration(quantity) : 0;
    // Example: quantity 3 drawn with 120 points and the model now holding 150 of the same
    // generation appends points 120..149. A new generation, another quantity or a smaller count
    // (as after a clear) clears the graph and reloads from point 0.
    if (quantity != drawnQuantity_ || generation != drawnGeneration_ || count < drawnCount_) {
        graph->data()->clear();
        drawnQuantity_ = quantity;
        drawnGeneration_ = generation;
        drawnCount_ = 0;
        if (quantity > 0)
            graph->setObjectName(QString::fromUtf8(kSeriesNames[static_cast<std::size_t>(quantity - 1)].data()));
    }
    // Nothing new: this return avoids an empty append.
    if (count == drawnCount_) return;
    QVector<QCPGraphData> points;
    points.reserve(static_cast<qsizetype>(count - drawnCount_));
    chart_.ForEachRun(quantity, drawnCount_, count, [&points](auto xs, auto ys) {
        for (std::size_t i = 0; i < xs.size(); ++i) points.append(QCPGraphData(xs[i], ys[i]));
    });
    // The true flag tells the data container the points are already sorted by x, so it skips
    // sorting them.
    graph->data()->add(points, true);
    drawnCount_ = count;
}

// drawnRevision_ starts at all ones, so the first call draws unless the model's revision has that
// value.
void TMainWindow::RedrawChart() {
    if (chart_.Revision() == drawnRevision_) return;
    drawnRevision_ = chart_.Revision();
    int visible = 0;
    // Stops at the first visible quantity, so with several visible only the lowest-numbered one is
    // drawn; 0 is left when none is visible.
    for (int quantity = 1; quantity <= kChartQuantities && visible == 0; ++quantity)
        if (chart_.Visible(quantity)) visible = quantity;
    LoadVisibleLine(visible);
    const AxisRange bottom = chart_.Shown(Axis::Bottom), left = chart_.Shown(Axis::Left);
    // The flag is raised around both setRange calls, so the rangeChanged signals they emit are not
    // stored back in the model as user bounds.
    settingRanges_ = true;
    Chart1->xAxis->setRange(bottom.min, bottom.max);
    Chart1->yAxis->setRange(left.min, left.max);
    settingRanges_ = false;
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

// Without a default printer only a warning is shown, pointing to saving the chart to a file
// instead.
void TMainWindow::Print_BtnClick() {
    if (!DefaultPrinterInstalled()) {
        Warn("Принтер не установлен: печать графика невозможна. Установите принтер в системе или сохраните "
             "график в файл (\"Сохранить график...\").");
        return;
    }
    // Draws the latest points now, so the printout does not lag up to one timer tick behind the
    // model.
    RedrawChart();
    QPrinter printer(QPrinter::HighResolution);
    if (!PrintChart(*Chart1, printer)) ShowError("Не удалось напечатать график на принтере " + ToStd(printer.printerName()) + ".");
}

void TMainWindow::SaveChartClick() {
    // A cancelled choice returns without drawing or writing anything.
    const std::optional<QString> path = answerer_.ChooseChartFile(this, ToQ(program_->places.userDir));
    if (!path) return;
    RedrawChart();
    if (!SaveChart(*Chart1, *path)) ShowError("Не удалось записать файл " + ToStd(*path) + ".");
}

// ---- MeasureView

void TMainWindow::SetHeaders(Grid grid, const std::vector<std::string> &headers) {
    // Grid::Table selects Table, and any other value selects table1. Extra headers beyond the
    // column count are ignored, and missing ones leave the old text.
    QTableWidget *widget = grid == Grid::Table ? Table : table1;
    for (int column = 0; column < widget->columnCount() && column < static_cast<int>(headers.size()); ++column)
        widget->item(0, column)->setText(ToQ(headers[static_cast<std::size_t>(column)]));
}

void TMainWindow::SetCell(Grid grid, int column, const std::string &text) {
    QTableWidget *widget = grid == Grid::Table ? Table : table1;
    // Columns outside the grid are ignored, so a wrong index cannot reach a missing item.
    if (column >= 0 && column < widget->columnCount()) widget->item(1, column)->setText(ToQ(text));
}

// Starts at column 1, so the first value of Table is kept; table1 is not cleared.
void TMainWindow::ClearTable() {
    for (int column = 1; column < Table->columnCount(); ++column) Table->item(1, column)->setText(QString());
}

// These three only change the model; the widget catches up on the next redraw tick.
void TMainWindow::AddChartPoint(int quantity, double x, double y) { chart_.AddPoint(quantity, x, y); }
void TMainWindow::ClearChartLines() { chart_.Clear(); }
void TMainWindow::SetBottomAxisMaximumAuto() { chart_.SetBottomMaximumAuto(); }

// This, not the click, sets the button's final checked state and caption, and locks the run
// options while a run is going.
void TMainWindow::ShowMeasurementRunning(bool running) {
    StartStop->setChecked(running);
    StartStop->setText(running ? QStringLiteral("Остановить измерение") : QStringLiteral("Начать измерение"));
    for (QWidget *control : std::initializer_list<QWidget *>{CheckBox2, StepSelect, StepDrow, MqttPublish, MqttUrl,
                                                             MqttCredentials})
        control->setEnabled(!running);
    // publishing_ is null while Program is still being built, and this can be called then, so it
    // is checked. Each report of a stop calls AfterEnd.
    if (!running && publishing_) publishing_->AfterEnd();
}

}  // namespace vilo::ui
