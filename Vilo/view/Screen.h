// SPDX-License-Identifier: GPL-3.0-or-later
// The core's side of the seam: every operation talks to the user through one Screen, which
// forwards to the front end's views and keeps what the operations must be able to read back
// without asking the GUI thread: the status text, the title and the lines of the error log.
// Thread-safe; no lock is held while a view is called.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "view/UserView.h"

namespace vilo {

class Screen {
public:
    explicit Screen(Views views) : link(views.link), config(views.config), measure(views.measure), status_(views.status) {}
    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;

    // ---- Status bar and title
    void ShowStatus(const std::string &text);
    std::string StatusText() const;  // what Status_Msg shows now
    void ShowProjectState(bool changed) { status_.ShowProjectState(changed); }
    void ShowProgress(int percent) { status_.ShowProgress(percent); }
    void SetTitle(const std::string &title);
    std::string Title() const;

    // ---- The error log
    void ClearErrorLog();
    void AddErrorLine(const std::string &line);
    // The lines the log holds now: every line since it was last cleared, whoever wrote it.
    std::size_t ErrorLines() const { return errorLines_; }

    // ---- Messages and choosers (block until answered)
    bool Ask(const std::string &question) { return status_.Ask(question); }
    void Notify(const std::string &text) { status_.Notify(text); }
    void Warn(const std::string &text) { status_.Warn(text); }
    void ShowError(const std::string &text) { status_.ShowError(text); }
    std::optional<std::string> ChooseProjectToOpen(const std::string &directory) {
        return status_.ChooseProjectToOpen(directory);
    }
    std::optional<std::string> ChooseProjectToSave(const std::string &directory) {
        return status_.ChooseProjectToSave(directory);
    }

    // ---- Pages
    void ShowPages() { status_.ShowPages(); }
    void SelectPage(Page page) { status_.SelectPage(page); }
    void EnableDevicePages(bool enabled) { status_.EnableDevicePages(enabled); }
    void ApplyProjectValues(const ProjectWindowValues &values) { status_.ApplyProjectValues(values); }

    // The pages' own views.
    LinkView &link;
    ConfigView &config;
    MeasureView &measure;

private:
    StatusView &status_;
    mutable std::mutex mutex_;  // status and title texts
    std::string statusText_;
    std::string title_;
    std::atomic<std::size_t> errorLines_{0};
};

}  // namespace vilo
