// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program keeps its files.
//
// A program whose folder carries its own "Memory_Map" folder (a build tree, or the program's
// folder copied elsewhere as a portable copy) keeps everything beside itself: the memory map,
// the help, the property file and the projects.
//
// An installed program reads its data (the sample memory map, the help) from the system's
// data folder (/usr/share/vilo); a site's memory map in /etc/vilo overrides the sample one,
// and the user's in $XDG_CONFIG_HOME/vilo (~/.config/vilo) overrides both. The property file
// and the default project live in the user's folder.
#pragma once

#include <string>
#include <system_error>

namespace vilo {

// The folders an installed program looks in.
struct PlaceRoots {
    std::string data;  // read-only data: the sample memory map and the help
    std::string site;  // a site's memory map
    std::string user;  // the user's memory map, property file and projects
};

// The user's folder for the program under the XDG rules: $XDG_CONFIG_HOME/vilo when that is an
// absolute path, else $HOME/.config/vilo. Null stands for a variable that is not set.
std::string UserConfigDir(const char *xdgConfigHome, const char *home);

// The roots on this system: the data and site folders the program was built for, and the
// user's folder from the environment (the password entry's home when HOME is not set).
PlaceRoots SystemRoots();

// A memory map file as LoadMemoryMap takes it: a folder and a name relative to it ("\" in the
// name stands for the separator).
struct MapPlace {
    std::string dir;
    std::string name;
    std::string Path() const;  // the full path, with "/" throughout
};

struct Places {
    bool beside = true;      // everything beside the program
    std::string programDir;  // the folder of the running program
    std::string userDir;     // the property file, "Default.prj" and "New.prj"; file choices start here
    MapPlace map;            // the memory map to load
    std::string helpFile;    // "VILO.hlp"

    // Everything in the one folder, as a program in its build tree keeps it.
    static Places Beside(const std::string &programDir);
};

// The places of a program in the folder: beside it when the folder holds "Memory_Map",
// otherwise the installed ones under the roots. An installed program loads the first memory
// map that exists of the user's, the site's and the sample one (the sample one's path, to be
// reported missing, when none exists).
Places FindPlaces(const std::string &programDir, const PlaceRoots &roots);
// The same with this system's roots.
Places FindPlaces(const std::string &programDir);

// How the program names the memory map it loaded ("Карта памяти: /usr/share/vilo/map.ini"), in
// the window's status bar and About, and on vilo-cli's standard error.
std::string LoadedMapText(const std::string &path);

// Makes the user's folder when it is missing, with its missing parents, readable only by the
// user (as XDG asks). False with the reason when it cannot be made.
bool MakeUserDir(const Places &places, std::error_code &error);

}  // namespace vilo
