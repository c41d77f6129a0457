// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the configuration page: what its radio groups do when their selection
// changes, by the user or by the program. The page's selections are kept here, as the
// program knows them, so that a fill can tell which selections really change.
#pragma once

#include <mutex>
#include <string>

#include "comm/Devices.h"
#include "project/Shared.h"

namespace vilo {

// The numeric edits of the page.
enum class ConfigEdit { TpH, TpB, TpH1, TpB1, GasPressure, HighPressure, LowPressure, Gamma, Jmax1, Jmin1, Jmax2, Jmin2 };

inline constexpr double kGasPressureMaxMPa = 1000;

inline constexpr int kKeyboardItem = 0;  // RadioGroup2 "Клавиатура"
inline constexpr int kMeasuredItem = 1;  // RadioGroup2 "Измерение"

class ConfigTab {
public:
    ConfigTab(DeviceRecord &device, ProjectState &project, Screen &screen)
        : device_(device), project_(project), screen_(screen) {}

    // RadioGroup2's selection changed (RadioGroup2Click): the pressure edits follow it and
    // so does the record's pressure-source flag.
    void PressureSourceSelected(int item);
    // RadioGroup4 or RadioGroup41 changed (RadioGroup4Click). Only a change by the user,
    // with the read buttons enabled, copies both selections into the record.
    void QuantitySelected(int channel1Item, int channel2Item, bool byUser, bool readButtonsEnabled);

    // A key was released in a numeric edit (TpBKeyUp), whatever it changed: the project is
    // marked changed and the text, when it is a number, stored into the record.
    void EditKeyReleased(ConfigEdit edit, const std::string &text);
    // The averaging count's text changed; the project is not marked changed.
    void AveragingChanged(const std::string &text);
    // The user chose a display mode (an index below 0: nothing chosen).
    void DisplayModeChosen(int index);

    // Copies the record into the page (FillConfigTab); the selections that change set off
    // their rules as a change by the program.
    void Fill();

    int PressureSource() const;

    // ---- The window's values a project keeps, as the window holds them now (the status text
    // is the screen's). The front end reports the user's changes; loading a project and the
    // fill set them as they show them.
    ProjectWindowValues WindowValues() const;
    void OutputSignalSelected(int item);         // RadioGroup3
    void GammaTyped(const std::string &text);    // the edit Gamma
    // The measurement page's MQTT controls changed: a changed setting changes the project.
    void MqttSettingChanged(const MqttSetting &setting);
    void PageSelected(Page page);                // RzPageControl1
    // A loaded project's values, shown in the window (the pressure source goes through
    // PressureSourceSelected, the status text through the screen).
    void ApplyLoaded(const ProjectWindowValues &values);

private:
    DeviceRecord &device_;
    ProjectState &project_;
    Screen &screen_;
    mutable std::mutex mutex_;
    int pressureSource_ = kKeyboardItem;  // the page's design-time selections
    int channel1Quantity_ = 0, channel2Quantity_ = 0;
    int outputSignal_ = 0;
    std::string gammaText_ = "1";  // the edit's design-time text
    MqttSetting mqtt_;
    Page page_ = Page::Configuration;
};

}  // namespace vilo
