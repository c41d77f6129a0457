// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Json.h"

#include <nlohmann/json.hpp>

#include "project/NumberText.h"

namespace vilo::cli {
namespace {

// A text that holds a whole number is that number; an empty one is null; any other stays text.
nlohmann::json NumberOrText(const std::string &text) {
    std::int32_t value = 0;
    if (text.empty()) return nullptr;
    if (text.find_first_not_of("-0123456789") == std::string::npos && ParseInt(text, value)) return value;
    return text;
}

}  // namespace

std::string DeviceJson(const TDevice &d) {
    nlohmann::ordered_json json = {
        {"ParentPort", d.ParentPort},
        {"Address", NumberOrText(d.Address)},
        {"Baudrate", d.Baudrate},
        {"Present", d.Present},
        {"ActiveDevice", d.ActiveDevice},
        {"EnableDevice", d.EnableDevice},
        {"CountOfAU", NumberOrText(d.CountOfAU)},
        {"LCDmode", d.LCDmode},
        {"ZNum", d.ZNum},
        {"Version", d.Version},
        {"Nsensor", d.Nsensor},
        {"Inf", d.Inf},
        {"TpH", d.TpH},
        {"TpH1", d.TpH1},
        {"TpB", d.TpB},
        {"TpB1", d.TpB1},
        {"PH", d.PH},
        {"Phigh", d.Phigh},
        {"Plow", d.Plow},
        {"Jcal", d.Jcal},
        {"Jcal1", d.Jcal1},
        {"J1min", d.J1min},
        {"J1max", d.J1max},
        {"J2min", d.J2min},
        {"J2max", d.J2max},
        {"Gamma", d.Gamma},
        {"PressureSourceFlag", d.PressureSourceFlag},
    };
    // A text the transmitter sent that is no UTF-8 is shown with replacement characters rather
    // than refused.
    return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace vilo::cli
