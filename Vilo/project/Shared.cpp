// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/Shared.h"

#include <filesystem>
#include <system_error>

namespace vilo {

// Reads the /proc/self/exe link, which on Linux names the running executable; if that read fails,
// the current working directory is used instead.
std::string ProgramDirFromExecutable() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path().string() : ProgramDirOf(executable.string());
}

std::string ProgramDirOf(std::string_view executablePath) {
    // Both separators are searched so that Windows paths split too: "/opt/vilo/vilo" gives
    // "/opt/vilo", a bare "vilo" gives ".", and "/vilo" gives an empty string.
    const auto separator = executablePath.find_last_of("/\\");
    return std::string(separator == std::string_view::npos ? "." : executablePath.substr(0, separator));
}

std::string InProgramDir(std::string_view programDir, std::string_view name) {
    // Always joins with "/", even when programDir is empty or already ends in a separator.
    return std::string(programDir) + "/" + std::string(name);
}

std::string FileNamePart(std::string_view path) {
    // A path ending in a separator yields an empty name, and one with no separator is returned
    // whole: "C:\p\a.prj" gives "a.prj".
    const auto separator = path.find_last_of("/\\");
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

namespace {

// The first count characters of a UTF-8 text.
std::string_view FirstCharacters(std::string_view text, std::size_t count) {
    // Each turn steps over one lead byte and then every continuation byte (top bits 10), so count
    // is in characters, not bytes; a two-byte Cyrillic letter moves i by 2, and a text shorter
    // than count comes back whole.
    std::size_t i = 0;
    for (; i < text.size() && count > 0; --count) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

}  // namespace

std::string ProjectTitle(std::string_view currentTitle, std::string_view projectPath) {
    // Cutting to 14 characters before appending means a title that already ends in " - [old.prj]"
    // loses that suffix rather than gaining a second one.
    return std::string(FirstCharacters(currentTitle, 14)) + " - [" + FileNamePart(projectPath) + "]";
}

std::string ResolutionText(int screenWidth) {
    // Only these exact widths match; a width such as 1366 gives the empty text.
    switch (screenWidth) {
    case 640: return "Screen resolution: 640x480";
    case 800: return "Screen resolution: 800x600";
    case 1024: return "Screen resolution: 1024x768";
    case 1280: return "Screen resolution: 1280x1024";
    default: return "";
    }
}

void ProjectState::MarkProjectChanged() {
    changed_.store(true);
    screen_.ShowProjectState(changed_.load());
}

void ProjectState::MarkProjectUnchanged() {
    changed_.store(false);
    screen_.ShowProjectState(changed_.load());
}

std::string ProjectState::ProjectFileName() const {
    // The lock is needed because a std::string cannot be read atomically; the copy is returned so
    // the caller keeps nothing that points into the guarded member.
    std::lock_guard lock(mutex_);
    return projectFileName_;
}

void ProjectState::SetProjectFileName(std::string path) {
    std::lock_guard lock(mutex_);
    projectFileName_ = std::move(path);
}

}  // namespace vilo
