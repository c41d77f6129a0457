// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PortsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "comm/PortNames.h"
#include "ui/Widgets.h"

namespace vilo::ui {
namespace {

// The name box offers COM1 through COM256, one entry per number.
constexpr int kLastPortNumber = 256;

// kColumns is the column count and not a column. Cells are placed by these values, so their order
// in Refresh does not matter.
enum Column { kName, kDevice, kAdapter, kSource, kColumns };

// The table flag rides on the name cell, so that the remove button follows the row chosen.
constexpr int kInTableRole = Qt::UserRole + 1;

// Cells are read-only. The table only shows the list, and every change goes through Assign/Remove
// and the core.
QTableWidgetItem *Cell(const std::string &text) {
    auto *item = new QTableWidgetItem(ToQ(text));
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

}  // namespace

PortsDialog::PortsDialog(QWidget *parent) : QDialog(parent) {
    Named(this, QStringLiteral("PortsDialog"), QStringLiteral("Порты"));
    setWindowTitle(QStringLiteral("Порты"));

    PortList = Named(new QTableWidget(0, kColumns, this), QStringLiteral("PortList"), QStringLiteral("Порты"));
    PortList->setHorizontalHeaderLabels(
        {QStringLiteral("Имя"), QStringLiteral("Устройство"), QStringLiteral("Адаптер"), QStringLiteral("Источник")});
    PortList->setSelectionBehavior(QAbstractItemView::SelectRows);
    PortList->setSelectionMode(QAbstractItemView::SingleSelection);
    PortList->verticalHeader()->hide();
    PortList->horizontalHeader()->setStretchLastSection(true);

    PortName = Named(new QComboBox(this), QStringLiteral("PortName"), QStringLiteral("Имя"));
    for (int n = 1; n <= kLastPortNumber; ++n) PortName->addItem(QStringLiteral("COM%1").arg(n));
    PortDevice = Named(new QComboBox(this), QStringLiteral("PortDevice"), QStringLiteral("Устройство"),
                       QStringLiteral("Путь устройства, например /dev/ttyUSB0"));
    // The device box is editable, so a path that is not in the listed devices can be typed and
    // assigned.
    PortDevice->setEditable(true);
    PortDevice->setMinimumContentsLength(40);
    AssignBtn = Named(new QPushButton(QStringLiteral("Назначить имя"), this), QStringLiteral("AssignBtn"),
                      QStringLiteral("Назначить имя"), QStringLiteral("Дать устройству это имя в таблице портов"));
    RemoveBtn = Named(new QPushButton(QStringLiteral("Удалить имя"), this), QStringLiteral("RemoveBtn"),
                      QStringLiteral("Удалить имя"), QStringLiteral("Убрать имя выбранной строки из таблицы портов"));
    PortMessage = Named(new QLabel(this), QStringLiteral("PortMessage"), QStringLiteral("Сообщение"));
    PortMessage->setWordWrap(true);
    TableFile = Named(new QLabel(this), QStringLiteral("TableFile"), QStringLiteral("Таблица портов"));
    auto *buttons = new QDialogButtonBox(this);
    Named(buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole), QStringLiteral("CloseBtn"),
          QStringLiteral("Закрыть"));

    auto *assign = new QGridLayout;
    assign->addWidget(new QLabel(QStringLiteral("Имя:"), this), 0, 0);
    assign->addWidget(PortName, 0, 1);
    assign->addWidget(new QLabel(QStringLiteral("Устройство:"), this), 0, 2);
    assign->addWidget(PortDevice, 0, 3);
    assign->setColumnStretch(3, 1);
    auto *actions = new QHBoxLayout;
    actions->addWidget(AssignBtn);
    actions->addWidget(RemoveBtn);
    actions->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PortList, 1);
    layout->addLayout(assign);
    layout->addLayout(actions);
    layout->addWidget(PortMessage);
    layout->addWidget(TableFile);
    layout->addWidget(buttons);

    connect(PortList, &QTableWidget::itemSelectionChanged, this, &PortsDialog::RowSelected);
    connect(AssignBtn, &QPushButton::clicked, this, &PortsDialog::AssignClick);
    connect(RemoveBtn, &QPushButton::clicked, this, &PortsDialog::RemoveClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(1000, 420);
    // The table and device list are filled once on opening. After that, only Refresh (public, or
    // after each click) reads them again.
    Refresh();
}

// Refresh rebuilds everything from ListPortNames. Clearing the device box would lose what the user
// typed, so that text is saved first and put back afterwards.
void PortsDialog::Refresh() {
    const std::vector<PortNameEntry> ports = ListPortNames();
    const QString typed = PortDevice->currentText();
    PortList->setRowCount(0);
    PortDevice->clear();
    for (const PortNameEntry &port : ports) {
        const int row = PortList->rowCount();
        PortList->insertRow(row);
        QTableWidgetItem *name = Cell(port.name);
        // The inTable flag is stored on the name cell for RowSelected. Only rows the core marks as
        // in the table can have their name removed.
        name->setData(kInTableRole, port.inTable);
        PortList->setItem(row, kName, name);
        PortList->setItem(row, kDevice, Cell(port.device));
        PortList->setItem(row, kSource, Cell(port.source));
        PortList->setItem(row, kAdapter, Cell(port.description));
        // Several names can point at one device. The device then appears once in the box, for
        // example two names for /dev/ttyUSB0 give a single entry.
        if (PortDevice->findText(ToQ(port.device)) < 0) PortDevice->addItem(ToQ(port.device));
    }
    PortList->resizeColumnsToContents();
    PortDevice->setEditText(typed);
    std::string table = "Таблица портов: " + PortTableFile();
    // The note goes on a second line, and only when the core returns a non-empty one.
    if (const std::string note = PortDirNote(); !note.empty()) table += "\n" + note;
    TableFile->setText(ToQ(table));
    // The rows were just replaced, so no row is chosen and Remove starts disabled whatever the
    // selection signal did.
    RemoveBtn->setEnabled(false);
}

// Choosing a row copies its name and device into the boxes, so Assign and Remove act on that row.
// An empty selection only disables Remove.
void PortsDialog::RowSelected() {
    const QList<QTableWidgetItem *> selected = PortList->selectedItems();
    if (selected.isEmpty()) {
        RemoveBtn->setEnabled(false);
        return;
    }
    const int row = selected.front()->row();
    // The name box is not editable, so a name outside COM1..COM256 finds no matching entry and
    // leaves the current name as it was.
    PortName->setCurrentText(PortList->item(row, kName)->text());
    PortDevice->setEditText(PortList->item(row, kDevice)->text());
    RemoveBtn->setEnabled(PortList->item(row, kName)->data(kInTableRole).toBool());
}

// Refresh leaves PortMessage untouched, so the message is set after it and stays visible under the
// updated list. On success it is prefixed with "Записано: ".
void PortsDialog::AssignClick() {
    const PortNameChange change = AssignPortName(ToStd(PortName->currentText()), ToStd(PortDevice->currentText()));
    Refresh();
    PortMessage->setText(change.Done() ? QStringLiteral("Записано: ") + ToQ(change.text) : ToQ(change.text));
}

void PortsDialog::RemoveClick() {
    // Removal goes by the name in the box alone; the device box plays no part.
    const PortNameChange change = RemovePortName(ToStd(PortName->currentText()));
    Refresh();
    PortMessage->setText(change.Done() ? QStringLiteral("Удалено из таблицы: ") + ToQ(change.text) : ToQ(change.text));
}

}  // namespace vilo::ui
