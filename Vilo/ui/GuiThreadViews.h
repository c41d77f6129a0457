// SPDX-License-Identifier: GPL-3.0-or-later
// The seam carried over to the GUI thread. The window implements the four views for its own
// thread only; this object stands in front of them for the operations: a call made on the GUI
// thread runs at once, a call from another thread is queued to the GUI thread, or waits there
// until done where the seam says it blocks (questions, file choices, chart points). Calls of
// one thread keep their order. Bursts that merging loses nothing by are merged: a cell written
// several times before the next repaint is drawn once with its last text, and the progress bar
// and the project pane show their latest state.
//
// The calls travel in a queue of this object's own, guarded by a standard mutex and drained on
// the GUI thread, so that every hand-over is ordered by synchronisation the program itself
// does (and ThreadSanitizer sees), whatever Qt's event queue does inside.
#pragma once

#include <QEvent>
#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "view/UserView.h"

namespace vilo::ui {

class GuiThreadViews : public StatusView, public LinkView, public ConfigView, public MeasureView {
public:
    // The views the window draws with, and an object living on the GUI thread.
    GuiThreadViews(Views target, QObject *gui);

    Views AsViews() { return {*this, *this, *this, *this}; }

    // StatusView
    void ShowStatus(const std::string &text) override;
    void ShowProjectState(bool changed) override;
    void ShowProgress(int percent) override;
    void SetTitle(const std::string &title) override;
    void ClearErrorLog() override;
    void AddErrorLine(const std::string &line) override;
    bool Ask(const std::string &question) override;
    void Notify(const std::string &text) override;
    void Warn(const std::string &text) override;
    void ShowError(const std::string &text) override;
    std::optional<std::string> ChooseProjectToOpen(const std::string &directory) override;
    std::optional<std::string> ChooseProjectToSave(const std::string &directory) override;
    void ShowPages() override;
    void SelectPage(Page page) override;
    void EnableDevicePages(bool enabled) override;
    void ApplyProjectValues(const ProjectWindowValues &values) override;

    // LinkView
    void ShowDeviceLines(const std::vector<std::string> &lines) override;
    void CoverDevicePanels(bool covered) override;
    void ShowLinkFields(const std::string &address, int baudRate, const std::string &averaging) override;
    void ShowSearchRunning(bool running) override;
    void CorrectSearchRange(int maxPortIndex, int maxAddress) override;
    void SelectSearchBaud(int listIndex) override;
    void EnableAddressButton(bool enabled) override;
    void EnableReadButtons(bool enabled) override;

    // ConfigView
    void FillConfigPage(const ConfigPageValues &values) override;
    void EnablePressureEdits(bool keyboard) override;
    void SetGasPressureText(const std::string &text) override;
    void ShowChangedNote(bool shown) override;
    void EnableWriteButton(bool enabled) override;
    void SetAveragingText(const std::string &text) override;

    // MeasureView
    void SetHeaders(Grid grid, const std::vector<std::string> &headers) override;
    void SetCell(Grid grid, int column, const std::string &text) override;
    void ClearTable() override;
    void AddChartPoint(int quantity, double x, double y) override;
    void ClearChartLines() override;
    void SetBottomAxisMaximumAuto() override;
    void ShowMeasurementRunning(bool running) override;

private:
    // A call waiting for the GUI thread, and for a blocking one the signal that it has run.
    struct Finished {
        std::mutex mutex;
        std::condition_variable signal;
        bool done = false;
    };
    struct Call {
        std::function<void()> run;
        std::shared_ptr<Finished> finished;
    };

    // Lives on the GUI thread and drains the queue whenever it is posted an event. The event
    // carries nothing: the calls are in the queue.
    class Drainer : public QObject {
    public:
        explicit Drainer(GuiThreadViews &views) : views_(views) {}

    protected:
        void customEvent(QEvent *) override { views_.Drain(); }

    private:
        GuiThreadViews &views_;
    };

    bool OnGuiThread() const;
    // Runs on the GUI thread: at once there, queued from elsewhere.
    void Post(std::function<void()> call);
    // Runs on the GUI thread and returns when it has run.
    void Block(const std::function<void()> &call);
    // Queues a call (needs queueMutex_); the GUI thread is asked to drain when it is idle.
    void Enqueue(Call call);
    // On the GUI thread: runs the queued calls in order until none is left.
    void Drain();
    // Draws the merged state: the pending cells, the latest progress and project state.
    void FlushMerged();
    void ScheduleFlush();  // needs mutex_

    Views target_;
    QObject *gui_;
    std::unique_ptr<Drainer> drainer_;

    std::mutex mutex_;  // the merged state; never held while a view is called
    std::map<std::pair<Grid, int>, std::string> pendingCells_;
    std::optional<int> pendingProgress_;
    std::optional<bool> pendingProjectState_;
    bool flushScheduled_ = false;

    std::mutex queueMutex_;  // the calls on their way; never held while one runs
    std::deque<Call> queue_;
    bool drainScheduled_ = false;
};

}  // namespace vilo::ui
