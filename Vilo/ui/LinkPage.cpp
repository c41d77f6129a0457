// SPDX-License-Identifier: GPL-3.0-or-later
// The page "Связь": the search range and rate, the found device with the link check and the
// settings read, and the change of address and speed.
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>

#include "comm/DeviceSearch.h"
#include "comm/ReadSettings.h"
#include "ui/MainForm.h"
#include "ui/PortsDialog.h"
#include "ui/Widgets.h"

namespace vilo::ui {
namespace {

// Names run from COM1 up to COMkSearchPortCount, so list index i stands for port COM(i+1). The
// search is given these indices, not the names.
QStringList PortItems() {
    QStringList items;
    for (int i = 1; i <= kSearchPortCount; ++i) items << QStringLiteral("COM%1").arg(i);
    return items;
}

// Items follow kBaudList in the same order, so a combo index equals an index into kBaudList;
// SelectSearchBaud and the new speed index rely on this.
QStringList BaudItems() {
    QStringList items;
    for (const int rate : kBaudList) items << QString::number(rate);
    return items;
}

// With a buddy set, the label's mnemonic moves focus to that control.
QLabel *Caption(QWidget *parent, const QString &name, const QString &text, QWidget *buddy = nullptr) {
    auto *label = Named(new QLabel(text, parent), name, text);
    if (buddy) label->setBuddy(buddy);
    return label;
}

QSpinBox *AddressSpin(QWidget *parent, const QString &name, const QString &caption, int value) {
    auto *spin = Named(new QSpinBox(parent), name, caption);
    // Addresses range from 0 to 255; QSpinBox clamps any value set outside that range.
    spin->setRange(0, 255);
    spin->setValue(value);
    return spin;
}

// A group with a panel over it while no device is known; the stack shows one of the two.
QStackedWidget *Covered(QGroupBox *group, QWidget *content, const QString &coverName, const QString &coverText) {
    // Page 0 holds the content and page 1 the cover; CoverDevicePanels switches between them by
    // these indices.
    auto *stack = new QStackedWidget(group);
    stack->addWidget(content);
    // An empty cover text passes the cover name as Named's third argument instead.
    auto *cover = Named(new QLabel(coverText, stack), coverName, coverText.isEmpty() ? coverName : coverText);
    cover->setAlignment(::Qt::AlignCenter);
    cover->setFrameShape(QFrame::Panel);
    cover->setFrameShadow(QFrame::Sunken);
    stack->addWidget(cover);
    // The panels start covered, because no device is known when the page is built.
    stack->setCurrentIndex(1);
    auto *layout = new QVBoxLayout(group);
    layout->addWidget(stack);
    return stack;
}

}  // namespace

QWidget *TMainWindow::BuildLinkPage() {
    auto *page = Named(new QWidget, QStringLiteral("TabSheet1"), QStringLiteral("Связь"));
    auto *layout = new QGridLayout(page);

    auto *search = Named(new QGroupBox(QStringLiteral("Установка связи с прибором"), page), QStringLiteral("ElGroupBox1"),
                         QStringLiteral("Установка связи с прибором"));
    auto *grid = new QGridLayout(search);
    COMmin = Named(new QComboBox(search), QStringLiteral("COMmin"), QStringLiteral("По портам от"));
    COMmax = Named(new QComboBox(search), QStringLiteral("COMmax"), QStringLiteral("По портам до"));
    COMmin->addItems(PortItems());
    COMmax->addItems(PortItems());
    // The default search range is index 0 to 1, that is COM1 to COM2, with addresses 1 to 5.
    COMmax->setCurrentIndex(1);
    MinAddr = AddressSpin(search, QStringLiteral("MinAddr"), QStringLiteral("По адресам от"), 1);
    MaxAddr = AddressSpin(search, QStringLiteral("MaxAddr"), QStringLiteral("По адресам до"), 5);
    cmbBaudIptv = Named(new QComboBox(search), QStringLiteral("cmbBaudIptv"), QStringLiteral("Скорость, бод"));
    cmbBaudIptv->addItems(BaudItems());
    // On a non-editable combo, setCurrentText selects a matching item only if one exists;
    // otherwise the first item stays selected.
    cmbBaudIptv->setCurrentText(QStringLiteral("9600"));
    RzBitBtn1 = Named(new QPushButton(QStringLiteral("Найти прибор"), search), QStringLiteral("RzBitBtn1"),
                      QStringLiteral("Найти прибор"), QStringLiteral("Выполнить поиск прибора"));
    grid->addWidget(Caption(search, QStringLiteral("Label22"), QStringLiteral("Диапазон поиска")), 0, 0, 1, 4);
    grid->addWidget(Caption(search, QStringLiteral("Label72"), QStringLiteral("По портам:   от"), COMmin), 1, 0);
    grid->addWidget(COMmin, 1, 1);
    grid->addWidget(Caption(search, QStringLiteral("Label26"), QStringLiteral("до"), COMmax), 1, 2);
    grid->addWidget(COMmax, 1, 3);
    grid->addWidget(Caption(search, QStringLiteral("Label4"), QStringLiteral("По адресам: от"), MinAddr), 2, 0);
    grid->addWidget(MinAddr, 2, 1);
    grid->addWidget(Caption(search, QStringLiteral("Label5"), QStringLiteral("до"), MaxAddr), 2, 2);
    grid->addWidget(MaxAddr, 2, 3);
    grid->addWidget(Caption(search, QStringLiteral("Label38"), QStringLiteral("Скорость, бод"), cmbBaudIptv), 3, 0);
    grid->addWidget(cmbBaudIptv, 3, 1);
    grid->addWidget(RzBitBtn1, 4, 0, 1, 4);
    PortsBtn = Named(new QPushButton(QStringLiteral("Порты..."), search), QStringLiteral("PortsBtn"),
                     QStringLiteral("Порты..."), QStringLiteral("Имена COM последовательных портов и адаптеров"));
    grid->addWidget(PortsBtn, 5, 0, 1, 4);
    // Row 6 takes the spare height so the controls stay packed at the top.
    grid->setRowStretch(6, 1);
    connect(RzBitBtn1, &QPushButton::clicked, this, &TMainWindow::RzBitBtn1Click);
    connect(PortsBtn, &QPushButton::clicked, this, &TMainWindow::PortsBtnClick);

    auto *found = Named(new QGroupBox(QStringLiteral("Найденный прибор"), page), QStringLiteral("DevInfoPanel"),
                        QStringLiteral("Найденный прибор"));
    auto *foundContent = new QWidget;
    auto *foundLayout = new QVBoxLayout(foundContent);
    FindedDevmem = Named(new QPlainTextEdit(QStringLiteral("Прибор не найден"), foundContent),
                         QStringLiteral("FindedDevmem"), QStringLiteral("Найденный прибор"));
    FindedDevmem->setReadOnly(true);
    RzBitBtn4 = Named(new QPushButton(QStringLiteral("Проверить связь"), foundContent), QStringLiteral("RzBitBtn4"),
                      QStringLiteral("Проверить связь"));
    RzBitBtn5 = Named(new QPushButton(QStringLiteral("Прочитать настройки"), foundContent),
                      QStringLiteral("RzBitBtn5"), QStringLiteral("Прочитать настройки"));
    foundLayout->addWidget(FindedDevmem);
    foundLayout->addWidget(RzBitBtn4);
    foundLayout->addWidget(RzBitBtn5);
    // The cover shows the same text that FindedDevmem starts with.
    devInfoCover_ = Covered(found, foundContent, QStringLiteral("DevInfoPanelHide"), QStringLiteral("Прибор не найден"));
    connect(RzBitBtn4, &QPushButton::clicked, this, &TMainWindow::RzBitBtn4Click);
    connect(RzBitBtn5, &QPushButton::clicked, this, &TMainWindow::ReadButtonsClick);

    auto *setup = Named(new QGroupBox(QStringLiteral("Изменение параметров прибора"), page),
                        QStringLiteral("DevsetupPanel"), QStringLiteral("Изменение параметров прибора"));
    auto *setupContent = new QWidget;
    auto *setupGrid = new QGridLayout(setupContent);
    DevAddr = AddressSpin(setupContent, QStringLiteral("DevAddr"), QStringLiteral("Адрес:"), 0);
    DevSpeed = Named(new QComboBox(setupContent), QStringLiteral("DevSpeed"), QStringLiteral("Скорость:"));
    DevSpeed->addItems(BaudItems());
    DevSpeed->setCurrentText(QStringLiteral("9600"));
    AddZNumToP = Named(new QPushButton(QStringLiteral("Записать в прибор"), setupContent), QStringLiteral("AddZNumToP"),
                       QStringLiteral("Записать в прибор"));
    setupGrid->addWidget(Caption(setupContent, QStringLiteral("Label23"), QStringLiteral("Адрес:"), DevAddr), 0, 0);
    setupGrid->addWidget(DevAddr, 0, 1);
    setupGrid->addWidget(Caption(setupContent, QStringLiteral("Label24"), QStringLiteral("Скорость:"), DevSpeed), 1, 0);
    setupGrid->addWidget(DevSpeed, 1, 1);
    setupGrid->addWidget(AddZNumToP, 2, 0, 1, 2);
    devSetupCover_ = Covered(setup, setupContent, QStringLiteral("DevsetupPanelHide"), QString());
    connect(AddZNumToP, &QPushButton::clicked, this, &TMainWindow::AddZNumToPClick);

    // The search box spans both rows of column 0. The found-device and setup boxes stack in column
    // 1, which takes the spare width, and the commissioning box fills row 2 across both columns.
    layout->addWidget(search, 0, 0, 2, 1);
    layout->addWidget(found, 0, 1);
    layout->addWidget(setup, 1, 1);
    layout->addWidget(BuildCommissioningBox(page), 2, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    return page;
}

// ---- Handlers

void TMainWindow::RzBitBtn1Click() {
    // Ports are passed as list indices, with 0 for COM1. The baud rate is parsed from the item
    // text, so it is one of kBaudList.
    SearchButtonClick(Context(), {.firstPortIndex = COMmin->currentIndex(),
                                  .lastPortIndex = COMmax->currentIndex(),
                                  .firstAddress = MinAddr->value(),
                                  .lastAddress = MaxAddr->value(),
                                  .baudRate = cmbBaudIptv->currentText().toInt()});
}

// One dialog at a time, over the window; it goes when it is closed.
void TMainWindow::PortsBtnClick() {
    // findChild searches all descendants, so an open dialog is raised and no second one is
    // created.
    if (auto *open = findChild<PortsDialog *>(); open != nullptr) {
        open->raise();
        return;
    }
    auto *dialog = new PortsDialog(this);
    // Because the dialog deletes itself on close, findChild returns null again once it is closed.
    dialog->setAttribute(::Qt::WA_DeleteOnClose);
    // open() shows the dialog window-modal and returns at once.
    dialog->open();
}

void TMainWindow::RzBitBtn4Click() { CheckLink(Context()); }

void TMainWindow::ReadButtonsClick() { vilo::ReadButtonsClick(Context()); }

void TMainWindow::AddZNumToPClick() {
    // The address is passed as the spin box text, and the speed as the combo index, which is a
    // kBaudList index.
    AddressButtonClick(Context(), {.newAddress = ToStd(DevAddr->text()), .newSpeedIndex = DevSpeed->currentIndex()});
}

// ---- LinkView

void TMainWindow::ShowDeviceLines(const std::vector<std::string> &lines) {
    QStringList text;
    for (const std::string &line : lines) text << ToQ(line);
    // Lines are joined with newlines; an empty list leaves the box empty.
    FindedDevmem->setPlainText(text.join(QLatin1Char('\n')));
}

void TMainWindow::CoverDevicePanels(bool covered) {
    // true shows the cover page on both panels, false shows their controls.
    devInfoCover_->setCurrentIndex(covered ? 1 : 0);
    devSetupCover_->setCurrentIndex(covered ? 1 : 0);
}

void TMainWindow::ShowLinkFields(const std::string &address, int baudRate, const std::string &averaging) {
    // A non-numeric address parses to 0, and the spin box clamps other values to 0..255.
    DevAddr->setValue(ToQ(address).toInt());
    // If baudRate is not in kBaudList, the selection stays as it was.
    DevSpeed->setCurrentText(QString::number(baudRate));
    // Sets the configuration page's averaging text through the window's own ConfigView method,
    // called directly on this thread.
    SetAveragingText(averaging);
}

void TMainWindow::ShowSearchRunning(bool running) {
    // The search button stays enabled and reads as stop while a search runs. The range, rate and
    // File menu are locked so they cannot change during the search.
    RzBitBtn1->setText(running ? QStringLiteral("Остановить поиск") : QStringLiteral("Найти прибор"));
    for (QWidget *control : std::initializer_list<QWidget *>{COMmin, COMmax, MinAddr, MaxAddr, cmbBaudIptv})
        control->setEnabled(!running);
    File_Menu->menuAction()->setEnabled(!running);
}

void TMainWindow::CorrectSearchRange(int maxPortIndex, int maxAddress) {
    // maxPortIndex is a list index, so 0 selects COM1.
    COMmax->setCurrentIndex(maxPortIndex);
    MaxAddr->setValue(maxAddress);
}

// listIndex indexes kBaudList, following the item order set by BaudItems.
void TMainWindow::SelectSearchBaud(int listIndex) { cmbBaudIptv->setCurrentIndex(listIndex); }
void TMainWindow::EnableAddressButton(bool enabled) { AddZNumToP->setEnabled(enabled); }

void TMainWindow::EnableReadButtons(bool enabled) {
    RzBitBtn5->setEnabled(enabled);
    // Both read buttons are enabled and disabled together.
    RzBitBtn2->setEnabled(enabled);
}

}  // namespace vilo::ui
