// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/Devices.h"

#include <algorithm>

namespace vilo {

// Masks the index to bits 0 to 3 and ORs the flag in unchanged; for example, index 5 (9600 baud)
// with kPressureKeyed (16) gives 0x15, which is 21.
std::uint8_t SpeedCode(int baudListIndex, std::uint8_t pressureSourceFlag) {
    return static_cast<std::uint8_t>((baudListIndex & 0x0F) | pressureSourceFlag);
}

// Linear search of kBaudList: 9600 gives 5 and 115200 gives 7, while a rate not in the list, such
// as 14400, gives -1.
int BaudListIndex(int baudRate) {
    const auto found = std::find(kBaudList.begin(), kBaudList.end(), baudRate);
    return found == kBaudList.end() ? -1 : static_cast<int>(found - kBaudList.begin());
}

// The change runs under the record's lock; Address, Baudrate and the calibration fields keep their
// values.
void ResetDevice(DeviceRecord &device, Screen &screen) {
    device.Update([](TDevice &d) {
        d.Present = false;
        d.ParentPort.clear();
        d.ActiveDevice = false;
        d.EnableDevice = false;
        d.ZNum = "0";
        d.CountOfAU = "0";
        d.Inf.clear();
        d.LastPlotTime.fill(Clock::now());
        d.PlotX.fill(0);
    });
    screen.link.ShowDeviceLines({});
    screen.link.CoverDevicePanels(true);
}

std::vector<std::string> FoundDeviceLines(const TDevice &d) {
    return {
        "Найден прибор ВИЛО",
        "Порт: " + d.ParentPort,
        "Адрес: " + d.Address,
        "Скорость: " + std::to_string(d.Baudrate),
        "Заводской номер: " + d.ZNum,
        "Число аппаратных усреднений: " + d.CountOfAU,
        "Номер сенсора: " + std::to_string(d.Nsensor),
        "Версия: " + d.Version,
    };
}

// On a missing device, the "Связь" page is selected before the device pages are disabled, so the
// view never rests on a disabled page.
void ShowFoundDevice(const TDevice &device, Screen &screen) {
    if (device.Present) {
        screen.link.ShowDeviceLines(FoundDeviceLines(device));
        screen.link.ShowLinkFields(device.Address, device.Baudrate, device.CountOfAU);
        screen.link.CoverDevicePanels(false);
        screen.EnableDevicePages(true);
    } else {
        screen.link.ShowDeviceLines({});
        screen.link.CoverDevicePanels(true);
        screen.SelectPage(Page::Link);
        screen.EnableDevicePages(false);
    }
}

}  // namespace vilo
