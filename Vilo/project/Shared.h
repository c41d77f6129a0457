// SPDX-License-Identifier: GPL-3.0-or-later
// What every part of the program shares: the program directory, the current project with its
// changed state, the display precision and the window title rule.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "view/Screen.h"

namespace vilo {

inline constexpr int kDisplayPrecision = 4;
inline constexpr std::string_view kBaseTitle = "ВИЛО настройка";  // 14 characters
inline constexpr std::string_view kDefaultProject = "Default.prj";
inline constexpr std::string_view kNewProject = "New.prj";

// The directory of the running executable, without a trailing separator.
std::string ProgramDirFromExecutable();
// The directory part of an executable's path: everything before its last separator.
std::string ProgramDirOf(std::string_view executablePath);
// ProgramDir + separator + name.
std::string InProgramDir(std::string_view programDir, std::string_view name);
// The file-name part of a path: the text after its last "\" or "/" (paths written on
// Windows hold "\").
std::string FileNamePart(std::string_view path);
// The first 14 characters of the current title + " - [" + the project's file name + "]".
std::string ProjectTitle(std::string_view currentTitle, std::string_view projectPath);

// The start window's resolution text for a screen width: the four widths the program knows
// ("Screen resolution: 1024x768"), empty for any other.
std::string ResolutionText(int screenWidth);
// Screens narrower than 1024 pixels get this advice when the start window closes.
inline constexpr std::string_view kResolutionAdvice = "Рекомендуемое разрешение экрана 1024х768";
constexpr bool ResolutionAdvised(int screenWidth) { return screenWidth < 1024; }

// The current project: its path and whether it has changed since it was loaded or saved.
// The changed state is what the project pane shows, so every switch goes through the view.
// Two switches from different threads may reach a queued view in either order: a window
// draws Changed() as it stands when it draws, which is always the latest state.
class ProjectState {
public:
    explicit ProjectState(Screen &screen) : screen_(screen) {}

    void MarkProjectChanged();
    void MarkProjectUnchanged();
    bool Changed() const { return changed_.load(); }

    std::string ProjectFileName() const;
    void SetProjectFileName(std::string path);

private:
    Screen &screen_;
    std::atomic<bool> changed_{false};
    mutable std::mutex mutex_;
    std::string projectFileName_;
};

}  // namespace vilo
