// SPDX-License-Identifier: GPL-3.0-or-later
// The page "Конфигурирование": the limits and measured quantity of both channels, the pressure,
// the averaging count and the display mode, with the read and write buttons. The rules of its
// edits live in the core (ConfigTab); the page forwards what the user does.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "comm/ThreadS.h"
#include "ui/MainForm.h"
#include "ui/NumericEdit.h"
#include "ui/Widgets.h"

namespace vilo::ui {
namespace {

// The item order gives the radio ids 0 to 4, which FillConfigPage selects by.
const QStringList kQuantityItems = {QStringLiteral("Точка росы"), QStringLiteral("Отн. влажность"),
                                    QStringLiteral("Абс. влажность"), QStringLiteral("Влагосодержание"),
                                    QStringLiteral("Температура")};
const QString kChangedNote = QStringLiteral("Данные полей изменены...");

// A radio group: a group box with one button per item, the first one checked.
QButtonGroup *RadioGroup(QGroupBox *box, const QString &name, const QStringList &items, int columns) {
    auto *group = new QButtonGroup(box);
    group->setObjectName(name);
    auto *grid = new QGridLayout(box);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = Named(new QRadioButton(items[i], box), name + QStringLiteral("_%1").arg(i), items[i]);
        group->addButton(button, i);
        grid->addWidget(button, i / columns, i % columns);
    }
    group->button(0)->setChecked(true);
    return group;
}

// Sets a group's selection as the program does: no handler runs for it.
void Select(QButtonGroup *group, int item) {
    if (QAbstractButton *button = group->button(item)) {
        const QSignalBlocker quiet(group);
        button->setChecked(true);
    }
}

}  // namespace

QWidget *TMainWindow::BuildConfigPage() {
    auto *page = Named(new QWidget, QStringLiteral("TabSheet5"), QStringLiteral("Конфигурирование"));
    auto *layout = new QGridLayout(page);

    // text is the edit's starting value; name is the object name tests and ProjectWindowValues
    // code find it by; hint becomes the tooltip when not empty.
    struct EditSpec {
        ConfigEdit edit;
        const char *name;
        const char *label;
        const char *text;
        const char *hint;
    };
    const EditSpec specs[] = {
        {ConfigEdit::TpH, "TpH", "Канал 1: нижний предел", "0", ""},
        {ConfigEdit::TpB, "TpB", "Канал 1: верхний предел", "0", ""},
        {ConfigEdit::TpH1, "TpH1", "Канал 2: нижний предел", "0", ""},
        {ConfigEdit::TpB1, "TpB1", "Канал 2: верхний предел", "0", ""},
        {ConfigEdit::GasPressure, "GasPressure", "P = ", "100", ""},
        {ConfigEdit::HighPressure, "EditHighPressure", "Pmax = ", "0", "Верхний предел измерения давления"},
        {ConfigEdit::LowPressure, "EditLowPressure", "Pmin = ", "0", "Нижний предел измерения давления"},
        {ConfigEdit::Gamma, "Gamma", "Gamma =", "1", ""},
        {ConfigEdit::Jmax1, "Jmax1t", "Jmax1=", "0", ""},
        {ConfigEdit::Jmin1, "Jmin1t", "Jmin1=", "0", ""},
        {ConfigEdit::Jmax2, "Jmax2t", "Jmax2=", "0", ""},
        {ConfigEdit::Jmin2, "Jmin2t", "Jmin2=", "0", ""},
    };
    for (const EditSpec &spec : specs) {
        auto *edit = Named(new NumericEdit(QString::fromUtf8(spec.text), page), QString::fromLatin1(spec.name),
                           QString::fromUtf8(spec.label), QString::fromUtf8(spec.hint));
        // numericEdits_ is indexed by ConfigEdit, so each enum value needs exactly one entry in
        // specs for the accessors below to find an edit.
        numericEdits_[static_cast<std::size_t>(spec.edit)] = edit;
        const ConfigEdit which = spec.edit;
        // which and edit are captured by value, so one handler serves all twelve edits and tells
        // the core which one changed.
        connect(edit, &NumericEdit::KeyReleased, this, [this, which, edit] { TpBKeyUp(which, edit); });
    }
    auto edit = [this](ConfigEdit e) { return numericEdits_[static_cast<std::size_t>(e)]; };

    // Two channels side by side, the limits' labels between them.
    layout->addWidget(Named(new QLabel(QStringLiteral("Канал 1"), page), QStringLiteral("Label68")), 0, 1);
    layout->addWidget(Named(new QLabel(QStringLiteral("Канал 2"), page), QStringLiteral("Label69")), 0, 3);
    layout->addWidget(edit(ConfigEdit::TpB), 1, 1);
    layout->addWidget(Named(new QLabel(QStringLiteral("=Верхний предел= "), page), QStringLiteral("Label21")), 1, 2);
    layout->addWidget(edit(ConfigEdit::TpB1), 1, 3);
    layout->addWidget(edit(ConfigEdit::TpH), 2, 1);
    layout->addWidget(Named(new QLabel(QStringLiteral("=Нижний предел= "), page), QStringLiteral("Label20")), 2, 2);
    layout->addWidget(edit(ConfigEdit::TpH1), 2, 3);
    auto *quantity1 = new QGroupBox(QStringLiteral("Измеряемая величина"), page);
    auto *quantity2 = new QGroupBox(QStringLiteral("Измеряемая величина"), page);
    RadioGroup4 = RadioGroup(quantity1, QStringLiteral("RadioGroup4"), kQuantityItems, 1);
    RadioGroup41 = RadioGroup(quantity2, QStringLiteral("RadioGroup41"), kQuantityItems, 1);
    layout->addWidget(quantity1, 3, 1);
    layout->addWidget(quantity2, 3, 3);
    // Both groups share one handler, which reads both groups' checked ids whichever was clicked.
    for (QButtonGroup *group : {RadioGroup4, RadioGroup41})
        connect(group, &QButtonGroup::idClicked, this, [this] { RadioGroup4Click(); });

    // Pressure, averaging and display mode on the left.
    auto *pressure = Named(new QGroupBox(QStringLiteral("Давление, МПа"), page), QStringLiteral("GroupBox3"),
                           QStringLiteral("Давление, МПа"));
    auto *pressureLayout = new QGridLayout(pressure);
    auto *source = new QGroupBox(pressure);
    source->setToolTip(QStringLiteral("Способ получения информации о давлении"));
    RadioGroup2 = RadioGroup(source, QStringLiteral("RadioGroup2"),
                             {QStringLiteral("Клавиатура"), QStringLiteral("Измерение")}, 2);
    // Id 0 (keyboard) or 1 (measurement) goes straight to the core.
    connect(RadioGroup2, &QButtonGroup::idClicked, this,
            [this](int item) { program_->configTab.PressureSourceSelected(item); });
    pressureLayout->addWidget(source, 0, 0, 1, 2);
    const std::pair<ConfigEdit, const char *> pressureRows[] = {
        {ConfigEdit::GasPressure, "Label7"}, {ConfigEdit::HighPressure, "Label8"}, {ConfigEdit::LowPressure, "Label9"}};
    int row = 1;
    for (const auto &[which, labelName] : pressureRows) {
        NumericEdit *field = edit(which);
        // The label reuses the edit's accessible name, e.g. "P = ", and its buddy is the edit.
        auto *label = Named(new QLabel(field->accessibleName(), pressure), QString::fromLatin1(labelName));
        label->setBuddy(field);
        pressureLayout->addWidget(label, row, 0);
        pressureLayout->addWidget(field, row++, 1);
    }
    // Starts in keyboard mode: GasPressure is editable and the two limits are not.
    EnablePressureEdits(true);
    layout->addWidget(pressure, 1, 0, 2, 1);

    auto *side = new QGridLayout;
    CountOfAU_text = Named(new QSpinBox(page), QStringLiteral("CountOfAU_text"), QStringLiteral("Число аппаратных усреднений"));
    CountOfAU_text->setRange(0, 255);
    // textChanged also fires on the programmatic setValue in SetAveragingText, so there the core
    // may hear about the change twice.
    connect(CountOfAU_text, &QSpinBox::textChanged, this,
            [this](const QString &text) { program_->configTab.AveragingChanged(ToStd(text)); });
    DispModeCb = Named(new QComboBox(page), QStringLiteral("DispModeCb"), QStringLiteral("Режим дисплея прибора"));
    DispModeCb->addItems({QStringLiteral("ПЕРВЫЙ КАНАЛ"), QStringLiteral("ВТОРОЙ КАНАЛ"), QStringLiteral("ПОПЕРЕМЕННО")});
    // activated fires only on the user's choice, so setCurrentIndex in FillConfigPage does not
    // call back into the core.
    connect(DispModeCb, &QComboBox::activated, this, [this](int index) { program_->configTab.DisplayModeChosen(index); });
    side->addWidget(Named(new QLabel(QStringLiteral("Число аппаратных усреднений"), page), QStringLiteral("Label27")), 0, 0);
    side->addWidget(CountOfAU_text, 0, 1);
    side->addWidget(Named(new QLabel(QStringLiteral("Режим дисплея прибора"), page), QStringLiteral("Label10")), 1, 0);
    side->addWidget(DispModeCb, 1, 1);
    layout->addLayout(side, 3, 0);

    // The hidden controls: the output range ends and gamma.
    for (ConfigEdit hidden : {ConfigEdit::Gamma, ConfigEdit::Jmax1, ConfigEdit::Jmin1, ConfigEdit::Jmax2, ConfigEdit::Jmin2}) {
        edit(hidden)->hide();
        edit(hidden)->setParent(page);
    }
    // textEdited fires only on user typing, not on SetValue.
    connect(edit(ConfigEdit::Gamma), &NumericEdit::textEdited, this,
            [this](const QString &text) { program_->configTab.GammaTyped(ToStd(text)); });

    lbl_Changed = Named(new QLabel(page), QStringLiteral("lbl_Changed"), QStringLiteral("Изменения"));
    lbl_Changed->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
    RzBitBtn2 = Named(new QPushButton(QStringLiteral("Прочитать значения параметров"), page), QStringLiteral("RzBitBtn2"),
                      QStringLiteral("Прочитать значения параметров"));
    WriteKoeffBtn4 = Named(new QPushButton(QStringLiteral("Записать параметры в прибор"), page),
                           QStringLiteral("WriteKoeffBtn4"), QStringLiteral("Записать параметры в прибор"));
    connect(RzBitBtn2, &QPushButton::clicked, this, &TMainWindow::ReadButtonsClick);
    connect(WriteKoeffBtn4, &QPushButton::clicked, this, &TMainWindow::WriteKoeffBtn4Click);
    layout->addWidget(lbl_Changed, 4, 0);
    layout->addWidget(RzBitBtn2, 4, 1);
    layout->addWidget(WriteKoeffBtn4, 4, 3);
    // The stretch on the empty row 5 keeps the rows above packed at the top.
    layout->setRowStretch(5, 1);
    return page;
}

// ---- Handlers

void TMainWindow::TpBKeyUp(ConfigEdit edit, NumericEdit *sender) {
    // The edit's Value, not its raw text, is what the core receives.
    program_->configTab.EditKeyReleased(edit, ToStd(sender->Value()));
}

void TMainWindow::RadioGroup4Click() {
    program_->configTab.QuantitySelected(RadioGroup4->checkedId(), RadioGroup41->checkedId(), true,
                                         RzBitBtn2->isEnabled());
}

// The write uses the baud combo's index, whereas the line scan parses its text.
void TMainWindow::WriteKoeffBtn4Click() { WriteButtonClick(Context(), cmbBaudIptv->currentIndex()); }

// ---- ConfigView

void TMainWindow::FillConfigPage(const ConfigPageValues &values) {
    // Pairs each edit with its field in the record, so the loop fills all twelve, the hidden ones
    // included.
    const std::pair<ConfigEdit, const std::string *> texts[] = {
        {ConfigEdit::TpH, &values.TpH},         {ConfigEdit::TpH1, &values.TpH1},
        {ConfigEdit::TpB, &values.TpB},         {ConfigEdit::TpB1, &values.TpB1},
        {ConfigEdit::Jmin1, &values.J1min},     {ConfigEdit::Jmax1, &values.J1max},
        {ConfigEdit::Jmin2, &values.J2min},     {ConfigEdit::Jmax2, &values.J2max},
        {ConfigEdit::GasPressure, &values.GasPressure}, {ConfigEdit::HighPressure, &values.HighPressure},
        {ConfigEdit::LowPressure, &values.LowPressure}, {ConfigEdit::Gamma, &values.Gamma},
    };
    for (const auto &[which, text] : texts) numericEdits_[static_cast<std::size_t>(which)]->SetValue(ToQ(*text));
    // Of the page's selections, only the display mode is set without Select; this does not fire
    // activated, so the core is not re-notified.
    DispModeCb->setCurrentIndex(values.DisplayMode);
    Select(RadioGroup4, values.Channel1Quantity);
    Select(RadioGroup41, values.Channel2Quantity);
    Select(RadioGroup2, values.PressureSource);
}

// Keyboard enables only GasPressure; measurement enables only the two limits.
void TMainWindow::EnablePressureEdits(bool keyboard) {
    numericEdits_[static_cast<std::size_t>(ConfigEdit::GasPressure)]->setEnabled(keyboard);
    numericEdits_[static_cast<std::size_t>(ConfigEdit::HighPressure)]->setEnabled(!keyboard);
    numericEdits_[static_cast<std::size_t>(ConfigEdit::LowPressure)]->setEnabled(!keyboard);
}

void TMainWindow::SetGasPressureText(const std::string &text) {
    numericEdits_[static_cast<std::size_t>(ConfigEdit::GasPressure)]->SetValue(ToQ(text));
}

void TMainWindow::ShowChangedNote(bool shown) { lbl_Changed->setText(shown ? kChangedNote : QString()); }
void TMainWindow::EnableWriteButton(bool enabled) { WriteKoeffBtn4->setEnabled(enabled); }

void TMainWindow::SetAveragingText(const std::string &text) {
    // The spin edit shows numbers only; what the record holds is the text as given.
    CountOfAU_text->setValue(ToQ(text).toInt());
    program_->configTab.AveragingChanged(text);
}

// ---- Window values a project keeps

void TMainWindow::ApplyProjectValues(const ProjectWindowValues &values) {
    Select(RadioGroup2, values.PressureSource);
    Status_Msg->setText(ToQ(values.StatusText));
    Select(RadioGroup3, values.OutputSignal);
    numericEdits_[static_cast<std::size_t>(ConfigEdit::Gamma)]->SetValue(ToQ(values.GammaText));
    RzPageControl1->setCurrentIndex(values.ActivePage);
    // The blockers last to the end of the function, so restoring the MQTT settings runs none of
    // their handlers.
    const QSignalBlocker blockPublish(MqttPublish), blockUrl(MqttUrl), blockCredentials(MqttCredentials);
    MqttPublish->setChecked(values.Mqtt.Publish);
    MqttUrl->setText(ToQ(values.Mqtt.Url));
    MqttCredentials->setText(ToQ(values.Mqtt.Credentials));
}

}  // namespace vilo::ui
