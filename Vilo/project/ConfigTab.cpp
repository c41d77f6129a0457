// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/ConfigTab.h"

#include "project/NumberText.h"

namespace vilo {

// Stores the page's selection, then applies the rule. Choosing the keyboard enables the pressure
// edits and raises a flag below kPressureKeyed to kPressureKeyed. Choosing measurement disables
// them and sets a flag at or above kPressureKeyed to 0. A flag already on the right side is kept
// as it is. The project is marked changed even when the item is the same.
void ConfigTab::PressureSourceSelected(int item) {
    {
        // The lock covers only the field. Fill calls this method after releasing mutex_, and
        // std::mutex is not recursive.
        std::lock_guard lock(mutex_);
        pressureSource_ = item;
    }
    project_.MarkProjectChanged();
    const bool keyboard = item == kKeyboardItem;
    screen_.config.EnablePressureEdits(keyboard);
    device_.Update([keyboard](TDevice &d) {
        if (keyboard && d.PressureSourceFlag < kPressureKeyed) d.PressureSourceFlag = kPressureKeyed;
        if (!keyboard && d.PressureSourceFlag >= kPressureKeyed) d.PressureSourceFlag = 0;
    });
}

// Both selections are always kept, and the project is marked changed with the note shown. The
// record takes them as Jcal and Jcal1 only when the user made the change and the read buttons are
// enabled. Fill passes false for both, so a fill never writes the quantities back into the record.
void ConfigTab::QuantitySelected(int channel1Item, int channel2Item, bool byUser, bool readButtonsEnabled) {
    {
        std::lock_guard lock(mutex_);
        channel1Quantity_ = channel1Item;
        channel2Quantity_ = channel2Item;
    }
    project_.MarkProjectChanged();
    screen_.config.ShowChangedNote(true);
    if (byUser && readButtonsEnabled)
        device_.Update([&](TDevice &d) {
            d.Jcal = static_cast<std::uint8_t>(channel1Item);
            d.Jcal1 = static_cast<std::uint8_t>(channel2Item);
        });
}

namespace {

// Gives the record field behind each numeric edit. Gas pressure gives nullptr because it is kept
// scaled in PH, and EditKeyReleased handles it before it would dereference this.
double *FieldOf(TDevice &d, ConfigEdit edit) {
    switch (edit) {
    case ConfigEdit::TpH: return &d.TpH;
    case ConfigEdit::TpB: return &d.TpB;
    case ConfigEdit::TpH1: return &d.TpH1;
    case ConfigEdit::TpB1: return &d.TpB1;
    case ConfigEdit::HighPressure: return &d.Phigh;
    case ConfigEdit::LowPressure: return &d.Plow;
    case ConfigEdit::Gamma: return &d.Gamma;
    case ConfigEdit::Jmax1: return &d.J1max;
    case ConfigEdit::Jmin1: return &d.J1min;
    case ConfigEdit::Jmax2: return &d.J2max;
    case ConfigEdit::Jmin2: return &d.J2min;
    case ConfigEdit::GasPressure: break;
    }
    return nullptr;
}

}  // namespace

// The project is marked changed on every key, even when nothing is stored.
void ConfigTab::EditKeyReleased(ConfigEdit edit, const std::string &text) {
    project_.MarkProjectChanged();
    screen_.config.ShowChangedNote(true);
    // An empty text or a lone minus is a number still being typed: nothing is stored. The gas
    // pressure edit is emptied.
    if (text.empty() || text == "-") {
        if (edit == ConfigEdit::GasPressure) screen_.config.SetGasPressureText("");
        return;
    }
    double value = 0;
    if (!ParseReal(text, value)) {
        screen_.ShowError("'" + text + "' is not a valid floating point value");
        return;
    }
    // Every other edit stores the parsed value straight into its field.
    if (edit != ConfigEdit::GasPressure) {
        device_.Update([&](TDevice &d) { *FieldOf(d, edit) = value; });
        return;
    }
    // Gas pressure is typed in MPa and kept in PH scaled by 1000. For example, "0.5" gives PH 500.
    if (value >= 0 && value <= kGasPressureMaxMPa) {
        device_.Update([&](TDevice &d) { d.PH = value * 1000; });
        return;
    }
    // A value outside 0 to kGasPressureMaxMPa is not stored. The edit shows the PH in force again,
    // so PH 500 shows as 0.5.
    screen_.config.SetGasPressureText(FormatReal(device_.Get().PH / 1000));  // the value in force
}

void ConfigTab::AveragingChanged(const std::string &text) {
    // substr cuts the text to its first kCountOfAUWidth bytes. Unlike the numeric edits, this does
    // not mark the project changed.
    device_.Update([&](TDevice &d) { d.CountOfAU = text.substr(0, kCountOfAUWidth); });
}

void ConfigTab::DisplayModeChosen(int index) {
    // A negative index means nothing is chosen, and the record keeps its mode.
    if (index < 0) return;
    device_.Update([&](TDevice &d) { d.LCDmode = static_cast<std::uint16_t>(index); });
}

// Works on one copy of the record. A display mode above 2 shows as 0. The pressure source item
// follows the flag (kPressureKeyed or above gives the keyboard item), and PH shows in MPa.
// gammaText_ takes the record's gamma, so WindowValues reports what the page now shows.
void ConfigTab::Fill() {
    const TDevice d = device_.Get();
    ConfigPageValues values;
    values.J1max = FormatReal(d.J1max);
    values.J1min = FormatReal(d.J1min);
    values.J2max = FormatReal(d.J2max);
    values.J2min = FormatReal(d.J2min);
    values.TpB = FormatReal(d.TpB);
    values.TpB1 = FormatReal(d.TpB1);
    values.TpH = FormatReal(d.TpH);
    values.TpH1 = FormatReal(d.TpH1);
    values.DisplayMode = d.LCDmode <= 2 ? d.LCDmode : 0;
    values.Channel1Quantity = d.Jcal;
    values.Channel2Quantity = d.Jcal1;
    values.PressureSource = d.PressureSourceFlag >= kPressureKeyed ? kKeyboardItem : kMeasuredItem;
    values.GasPressure = FormatReal(d.PH / 1000);
    values.HighPressure = FormatReal(d.Phigh);
    values.LowPressure = FormatReal(d.Plow);
    values.Gamma = FormatReal(d.Gamma);
    {
        std::lock_guard lock(mutex_);
        gammaText_ = values.Gamma;
    }
    screen_.config.FillConfigPage(values);

    // The old selections are read under the lock, and the lock is released before the rules run,
    // since each rule takes mutex_ itself.
    int oldSource, oldChannel1, oldChannel2;
    {
        std::lock_guard lock(mutex_);
        oldSource = pressureSource_;
        oldChannel1 = channel1Quantity_;
        oldChannel2 = channel2Quantity_;
    }
    // Runs only for a real change, as a program change. Record Jcal 1 with the page on 0 stores
    // the selections and marks the project changed, but leaves the record alone.
    if (values.Channel1Quantity != oldChannel1 || values.Channel2Quantity != oldChannel2)
        QuantitySelected(values.Channel1Quantity, values.Channel2Quantity, false, false);
    // The item was derived from the flag, so the rule leaves the flag as it is. The keyboard item
    // only comes from a flag of kPressureKeyed or above, and the measured item only from one below
    // it.
    if (values.PressureSource != oldSource) PressureSourceSelected(values.PressureSource);
}

int ConfigTab::PressureSource() const {
    std::lock_guard lock(mutex_);
    return pressureSource_;
}

ProjectWindowValues ConfigTab::WindowValues() const {
    // The status text is the screen's. It is fetched before mutex_ is taken, so the lock is never
    // held across a screen call.
    const std::string status = screen_.StatusText();
    std::lock_guard lock(mutex_);
    return {.PressureSource = pressureSource_,
            .StatusText = status,
            .OutputSignal = outputSignal_,
            .GammaText = gammaText_,
            .ActivePage = static_cast<int>(page_),
            .Mqtt = mqtt_};
}

void ConfigTab::MqttSettingChanged(const MqttSetting &setting) {
    {
        std::lock_guard lock(mutex_);
        // An equal setting returns here and does not mark the project changed.
        if (mqtt_ == setting) return;
        mqtt_ = setting;
    }
    project_.MarkProjectChanged();
}

// This setter and the next two only record what the window shows. None of them marks the project
// changed.
void ConfigTab::OutputSignalSelected(int item) {
    std::lock_guard lock(mutex_);
    outputSignal_ = item;
}

void ConfigTab::GammaTyped(const std::string &text) {
    std::lock_guard lock(mutex_);
    gammaText_ = text;
}

void ConfigTab::PageSelected(Page page) {
    std::lock_guard lock(mutex_);
    page_ = page;
}

void ConfigTab::ApplyLoaded(const ProjectWindowValues &values) {
    {
        std::lock_guard lock(mutex_);
        outputSignal_ = values.OutputSignal;
        gammaText_ = values.GammaText;
        // ReadProject clamps ActivePage to 0..2 before it reaches here. The pressure source and
        // status text are not stored by this method.
        page_ = static_cast<Page>(values.ActivePage);
        mqtt_ = values.Mqtt;
    }
    screen_.ApplyProjectValues(values);
}

}  // namespace vilo
