// SPDX-License-Identifier: GPL-3.0-or-later
// The program's files: the memory map, the projects and the property file "VILO_prop.inf".
// All of them are section/key text files in Windows-1251 (IniFile.h).
#pragma once

#include <string>
#include <string_view>

#include "comm/Devices.h"
#include "comm/MemoryMap.h"
#include "project/Commissioning.h"
#include "project/ConfigTab.h"
#include "project/Shared.h"

namespace vilo {

inline constexpr std::string_view kMemoryMapFile = "Memory_Map\\map.ini";
inline constexpr std::string_view kPropFile = "VILO_prop.inf";

// A local date and time, as the files record the moment they were written.
struct LocalDateTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};
LocalDateTime LocalNow();
// The short date and the long time: "11.12.2026 14:05:09".
std::string DateTimeText(const LocalDateTime &moment);

// How a memory map load ended; true only when it was loaded.
struct MapLoad {
    enum class Result {
        Loaded,   // every key of both sections is loaded, a missing one with its default
        Missing,  // there is no such file, or it cannot be read
        Refused,  // a number the program sends is no number 0 .. 255, or a value holds a
                  // control character: problem names the key, the value and the file
    };
    Result result = Result::Missing;
    std::string problem;
    explicit operator bool() const { return result == Result::Loaded; }
};

// Loads the memory map file named relative to the program directory ("\" in the name stands
// for the directory separator, as in "Memory_Map\map.ini"). Each value is cut to 5
// characters; every cell and parameter number the program sends must then be a whole number
// 0 .. 255, so that no request ever carries anything else. The map is left untouched unless
// it was loaded.
MapLoad LoadMemoryMap(std::string_view programDir, std::string_view relativeName, MemoryMap &map);

// Saves the device record and the window's values as the project at the path. An existing
// file is replaced only when the user agrees; it is replaced whole or not at all. False when
// the user declined or the file could not be written (the user is told why).
bool SaveProject(const std::string &path, const TDevice &device, const ProjectWindowValues &window, Screen &screen,
                 const LocalDateTime &savedAt = LocalNow());
// The same, with the as-found and as-left records in sections of their own (none when the
// record holds neither).
bool SaveProject(const std::string &path, const TDevice &device, const ProjectWindowValues &window,
                 const CommissioningRecord &commissioning, Screen &screen, const LocalDateTime &savedAt = LocalNow());

enum class ProjectLoad {
    Loaded,   // the project was read and is shown; the project is unchanged
    Missing,  // there is no such file: the user was told, nothing changed
    Stopped,  // the file could not be read, it is no project (no section "Device1"), or a
              // value did not convert, does not fit its field, holds a control character or
              // one that Windows-1251 has not: the user was told (a refused value with its key
              // and the file) and the command that loads it goes no further
};

// Loads the project at the path into the device record and the window.
ProjectLoad LoadProject(const std::string &path, DeviceRecord &device, ConfigTab &configTab, Screen &screen,
                        ProjectState &project);
// The same, and the as-found and as-left records replaced by the project's (a project without
// them leaves the record empty; a damaged one is named in the error log and not taken).
ProjectLoad LoadProject(const std::string &path, DeviceRecord &device, ConfigTab &configTab, Screen &screen,
                        ProjectState &project, CommissioningRecord &commissioning);

// Remembers the project's path in the property file, keeping whatever else the file holds.
// False when the file could not be read or written (the user is told why).
bool WritePropFile(std::string_view programDir, const std::string &projectPath, Screen &screen,
                   const LocalDateTime &writtenAt = LocalNow());

// The project to open at start-up: the remembered path when that project exists, otherwise
// "Default.prj" in the program directory. A path remembered on Windows (it holds "\") is
// taken to exist when its file name exists in the program directory, which is where
// start-up opens it.
std::string ReadPropFile(std::string_view programDir);

}  // namespace vilo
