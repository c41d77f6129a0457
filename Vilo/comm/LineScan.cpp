// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/LineScan.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "comm/DeviceSearch.h"
#include "comm/Identity.h"
#include "comm/ReadSettings.h"
#include "project/NumberText.h"

namespace vilo {
namespace {

constexpr const char *kScanRefused = "Обзор линии невозможен пока идёт обмен с прибором.";
constexpr int kHighestAddress = 255;
constexpr int kShortestTimeout = 50;
constexpr int kLongestTimeout = 10000;

std::string PortName(int listIndex) { return "COM" + FormatReal(listIndex + 1); }

bool ScanStopped(const Activity &activity) { return activity.searchDone || activity.shuttingDown; }

// The scan holds the search flag: the search and the scan use the same line and never run
// together, and the search's stop request stops the scan too. Taken by the thread that
// starts the scan, so that a stop asked for before the runner has begun is not lost.
bool ClaimLine(Activity &activity) {
    if (activity.searchRunning.exchange(true)) return false;
    activity.searchDone = false;
    return true;
}

// Gives the search flag back when the scan ends, also by an exception.
class LineClaim {
public:
    explicit LineClaim(Activity &activity) : activity_(activity) {}
    ~LineClaim() { activity_.searchRunning = false; }
    LineClaim(const LineClaim &) = delete;
    LineClaim &operator=(const LineClaim &) = delete;

private:
    Activity &activity_;
};

// Where the scan stands: how many addresses it has tried of how many.
struct Position {
    int done = 0;
    int total = 1;
    int Percent() const { return done * 100 / total; }
};

FoundTransmitter Found(const std::string &port, int address, int baudRate, const TransmitterIdentity &identity) {
    FoundTransmitter found{.port = port, .address = address, .baudRate = baudRate, .identified = identity.Complete()};
    found.serial = identity.serial.value_or("");
    found.sensor = identity.sensor.value_or(0);
    found.version = identity.version.value_or("");
    found.averaging = identity.averaging.value_or("");
    return found;
}

// Every address of one port at the cycle's rate. The code of a port that did not open.
std::int32_t ScanPort(OperationContext context, PortCycle &cycle, const std::string &port, const ScanRange &range,
                      int baudRate, ScanView &view, Position &position, ScanResult &result) {
    const std::int32_t opened = cycle.Open(port);
    if (opened != EX_OK) {
        context.screen.AddErrorLine(ErrorLogLine(opened, port, LineForm::PortWord));
        position.done += range.lastAddress - range.firstAddress + 1;
        view.ShowScanProgress(position.Percent(), port, range.lastAddress, baudRate);
        cycle.Close();
        return opened;
    }
    for (int address = range.firstAddress; address <= range.lastAddress; ++address) {
        if (ScanStopped(context.activity)) break;
        view.ShowScanProgress(position.Percent(), port, address, baudRate);
        ++position.done;
        if (!AnswersAsTransmitter(cycle.Handle(), address)) continue;
        const FoundTransmitter found =
            Found(port, address, baudRate, ReadIdentity(cycle.Handle(), context.map, address));
        result.found.push_back(found);
        view.AddFoundTransmitter(found);
    }
    cycle.Close();
    return EX_OK;
}

}  // namespace

std::string ScanRangeProblem(const ScanRange &range) {
    const auto inside = [](int value, int low, int high) { return value >= low && value <= high; };
    if (!inside(range.firstPortIndex, 0, kSearchPortCount - 1) || !inside(range.lastPortIndex, 0, kSearchPortCount - 1))
        return "Порты должны лежать в пределах COM1-COM" + FormatReal(kSearchPortCount) + ".";
    if (range.firstPortIndex > range.lastPortIndex) return "Первый порт диапазона стоит после последнего.";
    if (!inside(range.firstAddress, 0, kHighestAddress) || !inside(range.lastAddress, 0, kHighestAddress))
        return "Адреса должны лежать в пределах 0-255.";
    if (range.firstAddress > range.lastAddress) return "Первый адрес диапазона больше последнего.";
    if (range.baudRates.empty()) return "Не выбрана ни одна скорость.";
    for (const int rate : range.baudRates)
        if (BaudListIndex(rate) < 0) return "Скорость " + FormatReal(rate) + " бод не из списка скоростей прибора.";
    if (!inside(range.timeoutMs, kShortestTimeout, kLongestTimeout))
        return "Время ожидания ответа должно лежать в пределах 50-10000 мс.";
    return {};
}

namespace {

// The scan with the line claimed; gives the claim back as it ends.
ScanResult ClaimedScan(OperationContext context, const ScanRange &range, ScanView &view) {
    const LineClaim claim(context.activity);
    ScanResult result;
    if (const std::string problem = ScanRangeProblem(range); !problem.empty()) {
        context.screen.AddErrorLine(problem);
        return {Outcome::Failure(EX_ERR_BAD_ARGUMENT), {}};
    }

    const int ports = range.lastPortIndex - range.firstPortIndex + 1;
    const int addresses = range.lastAddress - range.firstAddress + 1;
    Position position{.done = 0, .total = static_cast<int>(range.baudRates.size()) * ports * addresses};
    std::optional<std::int32_t> firstFailure;
    bool asked = false;  // some port opened at some accepted rate
    for (const int rate : range.baudRates) {
        if (ScanStopped(context.activity)) break;
        PortCycle cycle(rate, range.timeoutMs);
        if (!cycle.Ready()) {
            const Outcome refused = SetupRefused(context.screen, cycle, rate);
            if (!firstFailure) firstFailure = refused.code;
            position.done += ports * addresses;
            continue;
        }
        for (int index = range.firstPortIndex; index <= range.lastPortIndex; ++index) {
            if (ScanStopped(context.activity)) break;
            const std::int32_t code =
                ScanPort(context, cycle, PortName(index), range, rate, view, position, result);
            if (code == EX_OK)
                asked = true;
            else if (!firstFailure)
                firstFailure = code;
        }
    }
    const bool stopped = ScanStopped(context.activity) && position.done < position.total;
    if (!stopped) view.ShowScanProgress(100, "", 0, 0);

    if (!result.found.empty())
        result.outcome = {};
    else if (stopped)
        result.outcome = {Ending::Stopped};
    else if (!asked && firstFailure)
        result.outcome = Outcome::Failure(*firstFailure);
    else
        result.outcome = {Ending::NotFound};
    // A scan stopped after finding some still reports them: the stop is said by Stopped only
    // when nothing was found.
    return result;
}

// Refused while a measurement or a search runs; otherwise the line is claimed.
bool MayScan(OperationContext context) {
    if (!context.activity.measuring && ClaimLine(context.activity)) return true;
    context.screen.Warn(kScanRefused);
    return false;
}

}  // namespace

ScanResult ScanLine(OperationContext context, const ScanRange &range, ScanView &view) {
    if (!MayScan(context)) return {{Ending::Refused}, {}};
    return ClaimedScan(context, range, view);
}

Outcome StartScan(OperationContext context, const ScanRange &range, ScanView &view,
                  std::function<void(const ScanResult &)> done) {
    if (!MayScan(context)) return {Ending::Refused};
    try {
        context.runners.Start([context, range, &view, done = std::move(done)] {
            const ScanResult result = ClaimedScan(context, range, view);
            if (done) done(result);
        });
    } catch (...) {
        context.activity.searchRunning = false;
        throw;
    }
    return {};
}

void StopScan(OperationContext context) { context.activity.searchDone = true; }

Outcome PickTransmitter(OperationContext context, const FoundTransmitter &found, OnEnd done) {
    if (context.activity.measuring || context.activity.searchRunning || context.activity.readRunning) {
        context.screen.Warn(kScanRefused);
        return {Ending::Refused};
    }
    context.device.Update([&](TDevice &d) {
        d.Present = true;
        d.ParentPort = found.port;
        d.Address = FormatReal(found.address);
        d.Baudrate = found.baudRate;
        d.ZNum = found.serial;
        d.Nsensor = found.sensor;
        d.Version = found.version;
        d.CountOfAU = found.averaging;
    });
    context.project.MarkProjectChanged();
    ShowFoundDevice(context.device.Get(), context.screen);
    context.screen.link.SelectSearchBaud(BaudListIndex(found.baudRate));
    ReadButtonsClick(context, std::move(done));
    return {};
}

}  // namespace vilo
