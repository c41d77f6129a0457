// SPDX-License-Identifier: GPL-3.0-or-later
// The view of vilo-cli: what the window would show is printed. The error log, errors and
// (on a terminal only) progress and status go to standard error; notices and results to
// standard output. Questions are answered by --yes or at the terminal.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "view/UserView.h"

namespace vilo::cli {

class ConsoleView : public StatusView, public NoLinkView {
public:
    explicit ConsoleView(bool assumeYes);

    int ErrorLines() const;
    std::vector<std::string> ErrorLog() const;
    std::vector<std::string> DeviceLines() const;
    std::vector<std::string> Notices() const;
    std::string Status() const;
    bool Refused() const;  // a question was left unanswered

    // StatusView: the status bar and the error log, messages and questions. There is no
    // title, no page and no file chooser on the console.
    void ShowStatus(const std::string &text) override;
    void ShowProjectState(bool) override {}
    void ShowProgress(int percent) override;
    void SetTitle(const std::string &) override {}
    void ClearErrorLog() override;
    void AddErrorLine(const std::string &line) override;
    bool Ask(const std::string &question) override;
    void Notify(const std::string &text) override;
    void Warn(const std::string &text) override;
    void ShowError(const std::string &text) override;
    std::optional<std::string> ChooseProjectToOpen(const std::string &) override { return std::nullopt; }
    std::optional<std::string> ChooseProjectToSave(const std::string &) override { return std::nullopt; }
    void ShowPages() override {}
    void SelectPage(Page) override {}
    void EnableDevicePages(bool) override {}
    void ApplyProjectValues(const ProjectWindowValues &values) override;

    // LinkView: the found device's lines; the controls of the page have no console form.
    void ShowDeviceLines(const std::vector<std::string> &lines) override;

private:
    void EndProgressLine();
    void PrintNotice(const std::string &text);

    const bool assumeYes_;
    const bool terminal_;
    mutable std::mutex mutex_;
    bool progressShown_ = false;
    bool refused_ = false;
    std::string status_;
    std::vector<std::string> errorLog_, deviceLines_, notices_;
};

}  // namespace vilo::cli
