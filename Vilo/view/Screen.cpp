// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/Screen.h"

namespace vilo {

// The inner block stores the copy and releases the lock before the view is called. StatusText
// therefore reads this copy, not the GUI.
void Screen::ShowStatus(const std::string &text) {
    {
        std::lock_guard lock(mutex_);
        statusText_ = text;
    }
    status_.ShowStatus(text);
}

std::string Screen::StatusText() const {
    std::lock_guard lock(mutex_);
    return statusText_;
}

void Screen::SetTitle(const std::string &title) {
    {
        std::lock_guard lock(mutex_);
        title_ = title;
    }
    status_.SetTitle(title);
}

std::string Screen::Title() const {
    std::lock_guard lock(mutex_);
    return title_;
}

// errorLines_ is atomic, so the counter needs no mutex. Clearing zeroes it before the view's log
// is cleared.
void Screen::ClearErrorLog() {
    errorLines_ = 0;
    status_.ClearErrorLog();
}

// Each added line raises the count by one.
void Screen::AddErrorLine(const std::string &line) {
    ++errorLines_;
    status_.AddErrorLine(line);
}

}  // namespace vilo
