// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ConsoleView.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace vilo::cli {

// Whether standard error is a terminal is fixed here; status and progress are printed only when it
// is.
ConsoleView::ConsoleView(bool assumeYes) : assumeYes_(assumeYes), terminal_(isatty(STDERR_FILENO) == 1) {}

// Every getter copies under the mutex, because a runner thread may be writing at the same time.
int ConsoleView::ErrorLines() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(errorLog_.size());
}

std::vector<std::string> ConsoleView::ErrorLog() const {
    std::lock_guard lock(mutex_);
    return errorLog_;
}

std::vector<std::string> ConsoleView::DeviceLines() const {
    std::lock_guard lock(mutex_);
    return deviceLines_;
}

std::vector<std::string> ConsoleView::Notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
}

std::string ConsoleView::Status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

bool ConsoleView::Refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

// Every caller already holds mutex_, so this takes no lock itself. It ends the "\r NN %" line so
// that the next text starts on a line of its own.
void ConsoleView::EndProgressLine() {
    if (!progressShown_) return;
    std::cerr << "\n";
    progressShown_ = false;
}

// The status is stored even when nothing is printed, so Status() still returns it off a terminal.
void ConsoleView::ShowStatus(const std::string &text) {
    std::lock_guard lock(mutex_);
    status_ = text;
    if (terminal_ && !text.empty()) {
        EndProgressLine();
        std::cerr << text << "\n";
    }
}

// Each call rewrites the same line, for example 42 gives "\r 42 %". A value of 0 prints and then
// blanks the field, leaving no line for EndProgressLine to end.
void ConsoleView::ShowProgress(int percent) {
    std::lock_guard lock(mutex_);
    if (!terminal_) return;
    std::fprintf(stderr, "\r%3d %%", percent);
    std::fflush(stderr);
    progressShown_ = percent != 0;
    if (percent == 0) std::cerr << "\r      \r";
}

void ConsoleView::ClearErrorLog() {
    std::lock_guard lock(mutex_);
    errorLog_.clear();
}

// Like ShowError, this records the line and prints it to standard error after ending any progress
// line.
void ConsoleView::AddErrorLine(const std::string &line) {
    std::lock_guard lock(mutex_);
    EndProgressLine();
    errorLog_.push_back(line);
    std::cerr << line << "\n";
}

namespace {

// A question of the window's breaks its lines with CR (or CR LF), which a terminal shows as a
// return to the start of the same line.
std::string TerminalLines(std::string text) {
    // A CR followed by LF is dropped and a lone CR becomes LF, so "a\r\nb\rc" becomes "a\nb\nc".
    // The search resumes at cr, which now holds an LF.
    for (std::size_t cr = text.find('\r'); cr != std::string::npos; cr = text.find('\r', cr)) {
        if (cr + 1 < text.size() && text[cr + 1] == '\n') text.erase(cr, 1);
        else text[cr] = '\n';
    }
    return text;
}

}  // namespace

bool ConsoleView::Ask(const std::string &asked) {
    std::lock_guard lock(mutex_);
    EndProgressLine();
    // With --yes, every question is answered yes without being printed.
    if (assumeYes_) return true;
    const std::string question = TerminalLines(asked);
    // Without a terminal on standard input, the question is still shown and the refusal recorded,
    // so Refused() reports it.
    if (isatty(STDIN_FILENO) != 1) {
        std::cerr << question << "\n(no terminal to answer on: give --yes)\n";
        refused_ = true;
        return false;
    }
    std::cerr << question << " [y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    // Yes means a first byte of y or Y, or an answer that starts with the Cyrillic д or Д. An
    // empty line or end of input counts as no.
    const bool yes = !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y' || answer.rfind("д", 0) == 0 ||
                                         answer.rfind("Д", 0) == 0);
    if (!yes) refused_ = true;
    return yes;
}

// Notices go to standard output and are flushed at once, so they keep their order against what is
// written to standard error.
void ConsoleView::PrintNotice(const std::string &text) {
    std::lock_guard lock(mutex_);
    EndProgressLine();
    notices_.push_back(text);
    std::cout << text << "\n" << std::flush;
}

void ConsoleView::Notify(const std::string &text) { PrintNotice(text); }

void ConsoleView::Warn(const std::string &text) { PrintNotice(text); }

void ConsoleView::ShowError(const std::string &text) {
    std::lock_guard lock(mutex_);
    EndProgressLine();
    errorLog_.push_back(text);
    std::cerr << text << "\n";
}

// The lines are only kept for DeviceLines(); commands print them themselves.
void ConsoleView::ShowDeviceLines(const std::vector<std::string> &lines) {
    std::lock_guard lock(mutex_);
    deviceLines_ = lines;
}

// Only the status text is taken from the project's values; it is stored and not printed.
void ConsoleView::ApplyProjectValues(const ProjectWindowValues &values) {
    std::lock_guard lock(mutex_);
    status_ = values.StatusText;
}

}  // namespace vilo::cli
