// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/Thread.h"

#include <charconv>
#include <system_error>

#include "measure/Humidity.h"
#include "project/NumberText.h"
#include "project/Shared.h"

namespace vilo {
namespace {

// Value texts: fixed-point with the display precision, right-aligned in this many characters.
constexpr int kValueWidth = 10;
// How often a job without a present device looks at the record again (it wakes at once for a
// stop request).
constexpr std::chrono::milliseconds kPresenceRecheck{100};

// Quantities are numbered q = 2 .. 7 in the order a pass polls them. The lookups below take q -
// kFirstQuantity as an index, so q = 2 .. 5 map to indexes 0 .. 3 of parameters_, kParameterKeys
// and the plot arrays.
constexpr int kFirstQuantity = 2;  // q = 2 .. 7: W, U, T, Rh, ADC code, P
constexpr int kLastQuantity = 7;
// Only q up to this bound reach ChartStep, so the ADC code (q = 6) and P (q = 7) are shown in the
// table but never plotted.
constexpr int kLastPlotted = 5;    // q = 2 .. 5 go to the chart

// The keys of the memory map's command 1 parameters for q = 2 .. 5, and the fixed numbers of
// q = 6 and 7.
constexpr std::array<std::string_view, 4> kParameterKeys = {"W", "U", "Tmpr", "Rh"};
// For q = 6 and 7 these fixed texts are sent as the command 1 parameter instead of a number taken
// from the memory map.
constexpr std::string_view kAdcParameter = "4";
constexpr std::string_view kPressureParameter = "5";

// For q = 2 .. 5, q - 2 is taken as the Reading's underlying value (q = 2 gives 0, q = 5 gives 3).
// This needs W, U, T and Rh to be the first four enumerators, in that order. Any q other than 6 or
// 7 takes the subtraction, so q must stay in 2 .. 7.
constexpr Reading ReadingOf(int q) {
    switch (q) {
    case 6: return Reading::AdcCode;
    case 7: return Reading::P;
    default: return static_cast<Reading>(q - kFirstQuantity);
    }
}

// The underlying value of a Reading serves as the index into CellTexts and PassValues, both of
// which are laid out in Reading order.
constexpr std::size_t IndexOf(Reading reading) { return static_cast<std::size_t>(reading); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Only the hours item picks the hours scale; every other int, negative ones included, gives the
// minutes scale.
double TimeScaleOf(int stepSelectItem) {
    return stepSelectItem == kStepSelectHours ? kTimeScaleHours : kTimeScaleMinutes;
}

// The range check comes before the cast to size_t, so a negative index is never turned into a huge
// one. For example, -1 and 6 give 0 ms, while 2 gives 10 s.
std::chrono::milliseconds SamplingPeriodOf(int stepDrowItem) {
    if (stepDrowItem < 0 || static_cast<std::size_t>(stepDrowItem) >= kSamplingPeriods.size())
        return std::chrono::milliseconds(0);
    return kSamplingPeriods[static_cast<std::size_t>(stepDrowItem)];
}

// The text is scanned by hand first, to find where it stops being a number, and only the accepted
// span is handed to from_chars. Example "12x": the digits end at i = 2, no "." or exponent
// follows, and i != n, so it returns 3. For an empty text, digits stays 0 and it returns 0 + 1 =
// 1.
std::size_t LenientReal(std::string_view text, double &value) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    // Moving start past a "+" keeps that sign out of from_chars. A "-" stays in the span, because
    // from_chars accepts it.
    if (i > start && text[start] == '+') ++start;  // from_chars takes no "+"
    std::size_t digits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && IsDigit(text[i])) ++i, ++digits;
    }
    // No digit before or after the "." means a lone sign or "." fails at the next position. For
    // example, " -" returns 3.
    if (digits == 0) return i + 1;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < n && IsDigit(text[i])) ++i, ++exponentDigits;
        // An "e" with no exponent digits fails just past them. For example, "1e" returns 3.
        if (exponentDigits == 0) return i + 1;
    }
    // Any character left over, a trailing blank included, fails at its own position.
    if (i != n) return i + 1;
    double parsed = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + n, parsed);
    // The text had the right shape, but from_chars refused it, for example "1e999" out of range.
    // The failure is reported at the start of the number, and value is left untouched.
    if (error != std::errc{} || end != text.data() + n) return start + 1;  // out of range
    value = parsed;
    return 0;
}

std::string PassErrorLine(std::int32_t status, std::string_view port) {
    return ErrorLogLine(status, port, LineForm::PortWord);
}

// ---- TJob

TJob::TJob(OperationContext context, const MeasurementControls &controls, const std::atomic<bool> &followUpdates)
    : context_(context), followUpdates_(followUpdates), samplingPeriod_(SamplingPeriodOf(controls.stepDrow)),
      TimeScale(TimeScaleOf(controls.stepSelect)) {
    // The four parameter numbers are looked up in the memory map once, when the job is built, and
    // are used unchanged for the whole run.
    for (std::size_t i = 0; i < kParameterKeys.size(); ++i) parameters_[i] = context.map.Parameter(kParameterKeys[i]);
}

// This is called on the caller's thread by Start before the job's thread exists, and on the job's
// thread afterwards. The Point fields hold the point while it is handed over.
void TJob::HandOverPoint(int device, int quantity, double x, double y) {
    PointDevice = device;
    PointSeries = quantity;
    PointX = x;
    PointY = y;
    // exchange consumes a pending clear exactly once, so the lines empty just before this point is
    // added. A RequestClear that arrives after this line takes effect at the next point.
    if (ClearRequested.exchange(false)) context_.screen.measure.ClearChartLines();
    context_.screen.measure.AddChartPoint(PointSeries, PointX, PointY);
}

// The device record read here fixes the baud rate, the address check and the port for the whole
// run. Each later cycle reads the record again only for presence and for the address and PH that
// it sends and uses.
RunEnd TJob::Execute(Measurement &owner) {
    Screen &screen = context_.screen;
    CellTexts &cells = owner.cells_;
    const TDevice atStart = context_.device.Get();
    RunEnd end = RunEnd::Stopped;

    // The port state is set up before anything is opened. When setup is refused, portCode_ takes
    // the refusal's code for PortFailureCode.
    PortCycle port(atStart.Baudrate, kMeasurementTimeout);
    if (!port.Ready()) {
        owner.portCode_ = SetupRefused(screen, port, atStart.Baudrate).code;
        return RunEnd::PortFailed;
    }
    // The address is checked only when the device is present at the start. An absent device still
    // gets the port opened, and then waits in the loop below.
    if (atStart.Present && !IsByteNumber(atStart.Address)) {
        screen.AddErrorLine(AddressRefusedLine(atStart.Address));
        owner.portCode_ = EX_ERR_BAD_ARGUMENT;
        return RunEnd::PortFailed;
    }
    if (port.Open(atStart.ParentPort) != EX_OK) {
        owner.portCode_ = port.FailedCode();
        return RunEnd::PortFailed;
    }

    // The loop ends only through StopRequested, which is set by RequestStop or by Cycle once too
    // many errors are logged.
    while (!StopRequested) {
        // The table is emptied here, on the job's thread, because that thread owns cells_ while a
        // job runs.
        if (owner.tableCleared_.exchange(false)) cells = {};
        const TDevice device = context_.device.Get();
        // The wait runs under owner.mutex_, the same mutex RequestStop holds while it sets
        // StopRequested, so a stop cannot slip in between the check and the wait. Without a stop,
        // presence is checked again every 100 ms.
        if (!device.Present) {
            std::unique_lock lock(owner.mutex_);
            owner.stopSignal_.wait_for(lock, kPresenceRecheck, [this] { return StopRequested.load(); });
            continue;
        }

        // Cycle sets StopRequested together with endedOnErrors_, so the loop ends right after end
        // is switched to TooManyErrors.
        PassReport report = Cycle(port.Handle(), device, cells);
        if (endedOnErrors_) end = RunEnd::TooManyErrors;
        if (owner.onPass_) owner.onPass_(report);
        // The next cycle follows at once.
    }
    // Only runs that got the port open reach this close. The early returns above happen before
    // Open.
    port.Close();
    return end;
}

// The per-pass values and lines are reset first, so the report carries only what this pass read
// and wrote.
PassReport TJob::Cycle(EX_HANDLE handle, const TDevice &device, CellTexts &cells) {
    passValues_ = {};
    passLines_.clear();
    bool complete = false;
    const std::int32_t status = Pass(handle, device, cells, complete);
    // A failed pass logs exactly one line, whichever quantity failed.
    if (status != EX_OK) AddLogLine(PassErrorLine(status, device.ParentPort));
    // Every line of the log counts, whoever wrote it: a refusal of a read button too.
    if (context_.screen.ErrorLines() > kErrorLinesAllowed) {
        AddLogLine(std::string(kTooManyErrors));
        StopRequested = true;
        endedOnErrors_ = true;
    }
    // PassReport holds CellTexts by value, so the report gets a copy of the cell texts as they
    // stand after this pass.
    return PassReport{.status = status, .complete = complete, .end = Clock::now(), .cells = cells,
                      .values = passValues_, .logLines = passLines_};
}

void TJob::AddLogLine(const std::string &line) {
    context_.screen.AddErrorLine(line);
    passLines_.push_back(line);
}

// Quantities are polled in order. The first failing status ends the pass with complete left false.
// A stop is honoured only between quantities: a stop before q = 7 returns EX_OK without a log
// line, while a stop during q = 7 still counts as complete.
std::int32_t TJob::Pass(EX_HANDLE handle, const TDevice &device, CellTexts &cells, bool &complete) {
    for (int q = kFirstQuantity; q <= kLastQuantity; ++q) {
        if (const std::int32_t status = Quantity(handle, device, q, cells); status != EX_OK) return status;
        if (q < kLastQuantity && StopRequested) return EX_OK;
    }
    complete = true;
    return EX_OK;
}

std::int32_t TJob::Quantity(EX_HANDLE handle, const TDevice &device, int q, CellTexts &cells) {
    const std::string_view parameter = q == 6   ? kAdcParameter
                                       : q == 7 ? kPressureParameter
                                                : std::string_view(parameters_[static_cast<std::size_t>(q - kFirstQuantity)]);
    // The address is checked before anything is sent, so a bad address fails the pass and is
    // logged without any traffic on the line.
    if (!IsByteNumber(device.Address)) return EX_ERR_BAD_ARGUMENT;  // never on the line
    const std::string request = RequestParcel(RequestBody(device.Address, kCmdMeasure, parameter));
    if (const std::int32_t rc = EX_TransmitParcel(handle, request.c_str()); rc != EX_OK) return rc;

    std::array<char, kPayloadSize> answer{};
    char *answerOut = answer.data();
    if (const std::int32_t rc = EX_ReciveParcel(handle, &answerOut); rc != EX_OK) return rc;
    // The received text is forced to end inside the fixed buffer before it is analysed.
    answer.back() = '\0';

    std::array<char, kPayloadSize> payloadText{'0'};
    char *payloadOut = payloadText.data();
    std::uint8_t answerAddress = 0;
    if (const std::int32_t rc = EX_AnalysisAnswerParcel(answer.data(), &answerAddress, &payloadOut); rc != EX_OK)
        return rc;
    payloadText.back() = '\0';
    const std::string_view payload(payloadText.data());
    // The time is taken after the answer arrives, and it serves as the time of this quantity's
    // chart point.
    const Clock::time_point now = Clock::now();

    std::int32_t address = 0;
    // An answer from another address, or a device address that does not parse, fails with
    // EX_ERR_ADDRESS.
    if (!ParseInt(device.Address, address) || address != answerAddress) return EX_ERR_ADDRESS;
    // A payload starting with "$" is a device report. "$0" ends the quantity without a value, so
    // its cell keeps its previous text and no chart point is made. Any other report fails the
    // pass.
    if (payload.starts_with('$')) return payload == "$0" ? EX_OK : EX_ERR_DEVICE;

    double value = 0;
    // This strict parse decides the table value. ChartStep parses the same payload again with
    // LenientReal.
    if (!ParseReal(payload, value)) return kBadPayload;
    const Reading reading = ReadingOf(q);
    // T (q = 4) is polled before Rh (q = 5), so the derived values use this cycle's T. P (q = 7)
    // comes after Rh, so they use the previous cycle's measured P, which is 0 in the first cycle.
    if (reading == Reading::T) lastT_ = value;
    if (reading == Reading::P) lastMeasuredP_ = value;
    ShowValue(reading, value, cells);

    if (reading == Reading::Rh) {
        // The Rh cell shows the value as read, but the computation takes a negative Rh as 0.
        const double rh = value < 0 ? 0 : value;
        // Measured pressure is used only when the config tab selects it; otherwise the keyed PH
        // from the device record is used.
        const double pressure = context_.configTab.PressureSource() == kMeasuredItem ? lastMeasuredP_ : device.PH;
        // The derived Reading is computed as Td plus the Derived value, so Derived must list its
        // values in the order Td, a, d. Only the values the callback receives are shown and
        // stored; the other cells keep their earlier texts.
        ComputeDerived(lastT_, rh, pressure, [&](Derived derived, double result) {
            ShowValue(static_cast<Reading>(IndexOf(Reading::Td) + static_cast<std::size_t>(derived)), result, cells);
        });
    }
    if (q <= kLastPlotted) ChartStep(q, payload, cells, now);
    return EX_OK;
}

// The number is stored for the pass report, then formatted into the job's cell, and that same text
// is written to the grid cell the Reading maps to.
void TJob::ShowValue(Reading reading, double value, CellTexts &cells) {
    passValues_[IndexOf(reading)] = value;
    std::string &text = cells[IndexOf(reading)];
    text = FormatFixed(value, kDisplayPrecision, kValueWidth);
    const CellRef cell = CellOf(reading);
    context_.screen.measure.SetCell(cell.grid, cell.column, text);
}

void TJob::ChartStep(int q, std::string_view payload, const CellTexts &cells, Clock::time_point now) {
    double value = 0;
    // A payload that fails here leaves LastPlotTime untouched, so the next successful cycle sees
    // the whole elapsed time.
    if (LenientReal(payload, value) != 0) return;  // tried again next cycle

    const auto i = static_cast<std::size_t>(q - kFirstQuantity);
    bool due = false;
    double x = 0;
    // The plot time and X are read and advanced in one Update, under the device record's lock.
    // Start resets them the same way.
    context_.device.Update([&](TDevice &d) {
        const Clock::duration elapsed = now - d.LastPlotTime[i];
        if (elapsed < samplingPeriod_) return;
        due = true;
        d.LastPlotTime[i] = now;
        // X advances by the elapsed time times the scale. For example, 60000 ms at the minutes
        // scale adds 60000 × 1.6666666e-5 = 0.99999996.
        d.PlotX[i] += std::chrono::duration<double, std::milli>(elapsed).count() * TimeScale;
        x = d.PlotX[i];
    });
    if (!due) return;

    // The bottom axis goes to automatic maximum while x is inside the follow window, or at any x
    // while CheckBox1 is set.
    if ((x >= kFollowFrom && x <= kFollowTo) || followUpdates_) context_.screen.measure.SetBottomAxisMaximumAuto();
    const Reading reading = ReadingOf(q);
    HandOverPoint(1, ChartQuantityOf(reading), x, value);
    if (reading != Reading::Rh) return;
    // The derived values as the table shows them; a text that is not a number ends the step.
    for (const Reading derived : {Reading::Td, Reading::a, Reading::d}) {
        double shown = 0;
        if (LenientReal(cells[IndexOf(derived)], shown) != 0) return;
        HandOverPoint(1, ChartQuantityOf(derived), x, shown);
    }
}

// ---- Measurement

Measurement::~Measurement() {
    // The stop request comes before the join. Otherwise Wait would block on a job that never ends.
    RequestStop();
    Wait();
}

bool Measurement::Start(const MeasurementControls &controls) {
    // exchange claims the measuring flag atomically. A second Start while it is set returns false
    // before anything changes.
    if (context_.activity.measuring.exchange(true)) return false;
    // measuring is cleared by Run as its last act, so a new Start can arrive while the old thread
    // is still returning; the join waits that out.
    Wait();  // the previous job has ended; its thread is about to return

    // The job keeps a reference to followUpdates_, so this Measurement must outlive it, which the
    // destructor's Wait guarantees.
    auto job = std::make_shared<TJob>(context_, controls, followUpdates_);
    {
        // Under the lock, RequestStop and RequestClear see either the old job or the new one,
        // never a partly replaced pointer.
        std::lock_guard lock(mutex_);
        job_ = job;
    }
    lastEnd_ = RunEnd::NotRun;
    portCode_ = EX_OK;
    // A pending table clear is applied here, while no thread owns cells_ yet.
    if (tableCleared_.exchange(false)) cells_ = {};

    context_.project.MarkProjectChanged();
    context_.screen.measure.ClearChartLines();
    const Clock::time_point now = Clock::now();
    // All plot times restart at now and all X values at 0, so each quantity's first chart point
    // waits one sampling period from this start.
    context_.device.Update([&](TDevice &d) {
        d.LastPlotTime.fill(now);
        d.PlotX.fill(0);
    });
    if (controls.startFromZero)
        for (int quantity = 1; quantity <= 4; ++quantity) job->HandOverPoint(1, quantity, 0, 0);
    context_.screen.measure.ShowMeasurementRunning(true);
    context_.screen.ClearErrorLog();

    // jobAlive_ is set before the thread exists, so JobAlive is never false while the thread runs.
    // If std::thread throws, the page, the flags and measuring are rolled back.
    try {
        jobAlive_ = true;
        thread_ = std::thread([this, job] { Run(job); });
    } catch (const std::system_error &) {
        jobAlive_ = false;
        context_.screen.measure.ShowMeasurementRunning(false);
        std::lock_guard lock(mutex_);
        context_.activity.measuring = false;
        return false;
    }
    return true;
}

void Measurement::Run(std::shared_ptr<TJob> job) {
    // Aborted stays the result only when Execute throws.
    RunEnd end = RunEnd::Aborted;
    try {
        end = job->Execute(*this);
    } catch (...) {
        // Whatever went wrong, the port has been closed and the handle freed on the way out,
        // and the page goes back to idle below.
    }
    context_.screen.measure.ShowMeasurementRunning(false);
    // The lock orders this teardown against RequestClear, which checks measuring under the same
    // mutex, so a clear cannot be set on a job that has already ended. measuring and then
    // jobAlive_ are cleared last.
    std::lock_guard lock(mutex_);
    // A clear asked for after the last point is dropped: the chart empties only when a next
    // point arrives, and the next run clears it anyway.
    job->ClearRequested = false;
    lastEnd_ = end;
    context_.activity.measuring = false;
    jobAlive_ = false;
}

// StopRequested is set under the mutex and the waiter is notified after the lock is released. A
// job_ left over from an ended run just gets a flag that is no longer read.
void Measurement::RequestStop() {
    {
        std::lock_guard lock(mutex_);
        if (job_) job_->StopRequested = true;
    }
    stopSignal_.notify_all();
}

// A false return tells the caller to clear the chart itself, because no running job will.
bool Measurement::RequestClear() {
    std::lock_guard lock(mutex_);
    if (!job_ || !context_.activity.measuring) return false;
    job_->ClearRequested = true;
    return true;
}

// Joining from the job's own thread makes std::thread throw, so this must be called from another
// thread.
void Measurement::Wait() {
    if (thread_.joinable()) thread_.join();
}

// The flag is consumed by the running job at its next loop, or by the next Start.
void Measurement::TableCleared() { tableCleared_ = true; }

}  // namespace vilo
