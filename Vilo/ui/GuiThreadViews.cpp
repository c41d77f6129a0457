// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/GuiThreadViews.h"

#include <QCoreApplication>
#include <QThread>

namespace vilo::ui {
namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

// gui must already live on the GUI thread, since its thread is both the drainer's home and the
// thread that OnGuiThread tests against.
GuiThreadViews::GuiThreadViews(Views target, QObject *gui)
    : target_(target), gui_(gui), drainer_(std::make_unique<Drainer>(*this)) {
    // The drainer is created without a parent, which lets it be moved; after the move its
    // customEvent, and so Drain, runs on the GUI thread.
    drainer_->moveToThread(gui->thread());
}

bool GuiThreadViews::OnGuiThread() const { return QThread::currentThread() == gui_->thread(); }

// The call is taken by value because the caller may return long before it runs; for the same
// reason the queued lambdas below capture their arguments by copy.
void GuiThreadViews::Post(std::function<void()> call) {
    if (OnGuiThread()) {
        call();
        return;
    }
    // Enqueue requires queueMutex_ to be held; holding it also puts this call after every earlier
    // one from the same thread.
    std::lock_guard lock(queueMutex_);
    Enqueue({std::move(call), nullptr});
}

void GuiThreadViews::Block(const std::function<void()> &call) {
    if (OnGuiThread()) {
        call();  // a blocking hand-over queued to this very thread would never run
        return;
    }
    // The flag is shared with the queued Call so that it outlives this frame. Drain still notifies
    // through it after the waiter may already have woken and returned.
    auto finished = std::make_shared<Finished>();
    {
        std::lock_guard lock(queueMutex_);
        // The call is copied, but it may capture the caller's locals by reference; that stays
        // valid because this thread waits below until the call has run.
        Enqueue({call, finished});
    }
    std::unique_lock lock(finished->mutex);
    // The predicate handles both a call that finished before waiting began (done already true) and
    // spurious wake-ups.
    finished->signal.wait(lock, [&] { return finished->done; });
}

// Only the first call into an undrained queue posts an event, and later ones ride on that pending
// drain. For example, three Posts from a worker before the GUI thread idles give one event and one
// Drain, which runs all three in order.
void GuiThreadViews::Enqueue(Call call) {
    queue_.push_back(std::move(call));
    if (drainScheduled_) return;
    drainScheduled_ = true;
    QCoreApplication::postEvent(drainer_.get(), new QEvent(kDrainEvent));
}

// Each call is taken off under the lock and run without it, so a running call may enqueue further
// calls without deadlocking. drainScheduled_ is cleared only when the queue is seen empty under
// the lock, so a racing Enqueue is either picked up by this loop or posts a fresh event.
void GuiThreadViews::Drain() {
    for (;;) {
        Call call;
        {
            std::lock_guard lock(queueMutex_);
            if (queue_.empty()) {
                drainScheduled_ = false;
                return;
            }
            call = std::move(queue_.front());
            queue_.pop_front();
        }
        call.run();
        if (call.finished) {
            {
                std::lock_guard lock(call.finished->mutex);
                call.finished->done = true;
            }
            call.finished->signal.notify_all();
        }
    }
}

// Called with mutex_ held, so the lock order is mutex_ then queueMutex_. At most one FlushMerged
// is queued at a time, because flushScheduled_ is cleared only inside FlushMerged under the same
// mutex.
void GuiThreadViews::ScheduleFlush() {
    if (flushScheduled_) return;
    flushScheduled_ = true;
    std::lock_guard lock(queueMutex_);
    Enqueue({[this] { FlushMerged(); }, nullptr});
}

// The pending state is moved out under mutex_ and drawn after the lock is released. Writes
// arriving later go into fresh pending state and schedule another flush. Merged values are drawn
// at this call's place in the queue, not where each write was made.
void GuiThreadViews::FlushMerged() {
    std::map<std::pair<Grid, int>, std::string> cells;
    std::optional<int> progress;
    std::optional<bool> projectState;
    {
        std::lock_guard lock(mutex_);
        cells.swap(pendingCells_);
        progress = std::exchange(pendingProgress_, std::nullopt);
        projectState = std::exchange(pendingProjectState_, std::nullopt);
        flushScheduled_ = false;
    }
    // For example, SetCell(Table, 2, "1.0") then SetCell(Table, 2, "1.1") from a worker before
    // this runs leave one map entry, so the view gets one SetCell with "1.1". Cells are drawn in
    // grid-then-column order, not in write order.
    for (const auto &[cell, text] : cells) target_.measure.SetCell(cell.first, cell.second, text);
    if (progress) target_.status.ShowProgress(*progress);
    if (projectState) target_.status.ShowProjectState(*projectState);
}

// ---- Merged calls

void GuiThreadViews::SetCell(Grid grid, int column, const std::string &text) {
    if (OnGuiThread()) {
        {
            std::lock_guard lock(mutex_);
            pendingCells_.erase({grid, column});  // an older text must not overwrite this one
        }
        target_.measure.SetCell(grid, column, text);
        return;
    }
    std::lock_guard lock(mutex_);
    // A later write to the same grid and column replaces the earlier pending text.
    pendingCells_[{grid, column}] = text;
    ScheduleFlush();
}

void GuiThreadViews::ClearTable() {
    {
        std::lock_guard lock(mutex_);
        // Pending table cells are dropped so a queued flush cannot refill the table after it is
        // cleared. Table entries in column 0 are kept and still drawn by the flush.
        std::erase_if(pendingCells_, [](const auto &cell) { return cell.first.first == Grid::Table && cell.first.second > 0; });
    }
    Post([this] { target_.measure.ClearTable(); });
}

void GuiThreadViews::ShowProgress(int percent) {
    if (OnGuiThread()) {
        {
            std::lock_guard lock(mutex_);
            // Dropping the pending percent keeps a queued flush from going back to an older value
            // after this direct one; the project state below is handled the same way.
            pendingProgress_.reset();
        }
        target_.status.ShowProgress(percent);
        return;
    }
    std::lock_guard lock(mutex_);
    pendingProgress_ = percent;
    ScheduleFlush();
}

void GuiThreadViews::ShowProjectState(bool changed) {
    if (OnGuiThread()) {
        {
            std::lock_guard lock(mutex_);
            pendingProjectState_.reset();
        }
        target_.status.ShowProjectState(changed);
        return;
    }
    std::lock_guard lock(mutex_);
    pendingProjectState_ = changed;
    ScheduleFlush();
}

// ---- Blocking calls

bool GuiThreadViews::Ask(const std::string &question) {
    bool answer = false;
    // The answer is written through a reference to this frame's local; that is valid because Block
    // returns only after the call has run.
    Block([&] { answer = target_.status.Ask(question); });
    return answer;
}

void GuiThreadViews::Notify(const std::string &text) {
    Block([&] { target_.status.Notify(text); });
}

void GuiThreadViews::Warn(const std::string &text) {
    Block([&] { target_.status.Warn(text); });
}

void GuiThreadViews::ShowError(const std::string &text) {
    Block([&] { target_.status.ShowError(text); });
}

std::optional<std::string> GuiThreadViews::ChooseProjectToOpen(const std::string &directory) {
    std::optional<std::string> path;
    Block([&] { path = target_.status.ChooseProjectToOpen(directory); });
    return path;
}

std::optional<std::string> GuiThreadViews::ChooseProjectToSave(const std::string &directory) {
    std::optional<std::string> path;
    Block([&] { path = target_.status.ChooseProjectToSave(directory); });
    return path;
}

// Chart points are handed over blocking rather than merged, so every point reaches the chart and
// the worker waits for each one to be drawn.
void GuiThreadViews::AddChartPoint(int quantity, double x, double y) {
    Block([&] { target_.measure.AddChartPoint(quantity, x, y); });
}

// ---- Queued calls

void GuiThreadViews::ShowStatus(const std::string &text) {
    // Only this is captured by pointer, so the object must outlive every queued call.
    Post([this, text] { target_.status.ShowStatus(text); });
}
void GuiThreadViews::SetTitle(const std::string &title) {
    Post([this, title] { target_.status.SetTitle(title); });
}
void GuiThreadViews::ClearErrorLog() {
    Post([this] { target_.status.ClearErrorLog(); });
}
void GuiThreadViews::AddErrorLine(const std::string &line) {
    Post([this, line] { target_.status.AddErrorLine(line); });
}
void GuiThreadViews::ShowPages() {
    Post([this] { target_.status.ShowPages(); });
}
void GuiThreadViews::SelectPage(Page page) {
    Post([this, page] { target_.status.SelectPage(page); });
}
void GuiThreadViews::EnableDevicePages(bool enabled) {
    Post([this, enabled] { target_.status.EnableDevicePages(enabled); });
}
void GuiThreadViews::ApplyProjectValues(const ProjectWindowValues &values) {
    Post([this, values] { target_.status.ApplyProjectValues(values); });
}
void GuiThreadViews::ShowDeviceLines(const std::vector<std::string> &lines) {
    Post([this, lines] { target_.link.ShowDeviceLines(lines); });
}
void GuiThreadViews::CoverDevicePanels(bool covered) {
    Post([this, covered] { target_.link.CoverDevicePanels(covered); });
}
void GuiThreadViews::ShowLinkFields(const std::string &address, int baudRate, const std::string &averaging) {
    Post([this, address, baudRate, averaging] { target_.link.ShowLinkFields(address, baudRate, averaging); });
}
void GuiThreadViews::ShowSearchRunning(bool running) {
    Post([this, running] { target_.link.ShowSearchRunning(running); });
}
void GuiThreadViews::CorrectSearchRange(int maxPortIndex, int maxAddress) {
    Post([this, maxPortIndex, maxAddress] { target_.link.CorrectSearchRange(maxPortIndex, maxAddress); });
}
void GuiThreadViews::SelectSearchBaud(int listIndex) {
    Post([this, listIndex] { target_.link.SelectSearchBaud(listIndex); });
}
void GuiThreadViews::EnableAddressButton(bool enabled) {
    Post([this, enabled] { target_.link.EnableAddressButton(enabled); });
}
void GuiThreadViews::EnableReadButtons(bool enabled) {
    Post([this, enabled] { target_.link.EnableReadButtons(enabled); });
}
void GuiThreadViews::FillConfigPage(const ConfigPageValues &values) {
    Post([this, values] { target_.config.FillConfigPage(values); });
}
void GuiThreadViews::EnablePressureEdits(bool keyboard) {
    Post([this, keyboard] { target_.config.EnablePressureEdits(keyboard); });
}
void GuiThreadViews::SetGasPressureText(const std::string &text) {
    Post([this, text] { target_.config.SetGasPressureText(text); });
}
void GuiThreadViews::ShowChangedNote(bool shown) {
    Post([this, shown] { target_.config.ShowChangedNote(shown); });
}
void GuiThreadViews::EnableWriteButton(bool enabled) {
    Post([this, enabled] { target_.config.EnableWriteButton(enabled); });
}
void GuiThreadViews::SetAveragingText(const std::string &text) {
    Post([this, text] { target_.config.SetAveragingText(text); });
}
void GuiThreadViews::SetHeaders(Grid grid, const std::vector<std::string> &headers) {
    Post([this, grid, headers] { target_.measure.SetHeaders(grid, headers); });
}
void GuiThreadViews::ClearChartLines() {
    Post([this] { target_.measure.ClearChartLines(); });
}
void GuiThreadViews::SetBottomAxisMaximumAuto() {
    Post([this] { target_.measure.SetBottomAxisMaximumAuto(); });
}
void GuiThreadViews::ShowMeasurementRunning(bool running) {
    Post([this, running] { target_.measure.ShowMeasurementRunning(running); });
}

}  // namespace vilo::ui
