// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/Places.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace vilo {
namespace {

namespace fs = std::filesystem;

constexpr const char *kMapFolder = "Memory_Map";
constexpr const char *kBesideMap = "Memory_Map\\map.ini";
constexpr const char *kInstalledMap = "map.ini";
constexpr const char *kHelpFile = "VILO.hlp";

// True only for a non-null, non-empty text, so an environment variable set to "" counts the same
// as one that is not set.
bool Set(const char *value) { return value != nullptr && *value != '\0'; }

// The home folder of the password entry, for a process started without HOME.
std::string PasswordHome() {
    // Holds the strings of the password entry; when they do not fit, getpwuid_r fails and the
    // result is the empty text.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    // With no entry or an error the home is "", so UserConfigDir then gives "/.config/vilo".
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return "";
    return Set(found->pw_dir) ? found->pw_dir : "";
}

// The error_code overload makes an unreadable path count as missing instead of throwing.
bool Exists(const std::string &path) {
    std::error_code error;
    return fs::exists(path, error);
}

}  // namespace

std::string UserConfigDir(const char *xdgConfigHome, const char *home) {
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (Set(xdgConfigHome) && xdgConfigHome[0] == '/') return std::string(xdgConfigHome) + "/vilo";
    // For example, home "/home/a" gives "/home/a/.config/vilo"; an unset or empty home gives
    // "/.config/vilo".
    return std::string(Set(home) ? home : "") + "/.config/vilo";
}

PlaceRoots SystemRoots() {
    const char *home = std::getenv("HOME");
    // The password entry is read only when HOME is unset or empty. Its text stays in a named
    // string so that c_str() remains valid while UserConfigDir runs.
    const std::string passwordHome = Set(home) ? "" : PasswordHome();
    // The installed folders come from the build's install prefix.
    return {.data = VILO_DATA_DIR,
            .site = VILO_SITE_DIR,
            .user = UserConfigDir(std::getenv("XDG_CONFIG_HOME"), Set(home) ? home : passwordHome.c_str())};
}

std::string MapPlace::Path() const {
    // The replacement covers dir as well as name: dir "/opt/v" with name "Memory_Map\map.ini"
    // gives "/opt/v/Memory_Map/map.ini".
    std::string path = dir + "/" + name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The user folder is the program folder itself, and the map name keeps its "\", which Path turns
// into "/".
Places Places::Beside(const std::string &programDir) {
    return {.beside = true,
            .programDir = programDir,
            .userDir = programDir,
            .map = {programDir, kBesideMap},
            .helpFile = programDir + "/" + kHelpFile};
}

Places FindPlaces(const std::string &programDir, const PlaceRoots &roots) {
    std::error_code error;
    // Only a real "Memory_Map" directory makes the copy portable; an error from is_directory
    // counts as not beside.
    if (fs::is_directory(fs::path(programDir) / kMapFolder, error)) return Places::Beside(programDir);

    // The sample map in the data folder is the default, kept even when it does not exist so that
    // the loader reports that path.
    Places places{.beside = false, .programDir = programDir, .userDir = roots.user,
                  .map = {roots.data, kInstalledMap}, .helpFile = roots.data + "/" + kHelpFile};
    // The user's folder is checked before the site's and the first one holding map.ini wins; only
    // the folder changes, never the name.
    for (const std::string &dir : {roots.user, roots.site}) {
        if (Exists(dir + "/" + kInstalledMap)) {
            places.map.dir = dir;
            break;
        }
    }
    return places;
}

Places FindPlaces(const std::string &programDir) { return FindPlaces(programDir, SystemRoots()); }

std::string LoadedMapText(const std::string &path) { return "Карта памяти: " + path; }

bool MakeUserDir(const Places &places, std::error_code &error) {
    error.clear();
    const fs::path dir(places.userDir);
    if (fs::is_directory(dir, error)) return true;
    // From the outermost missing folder inwards, each made for the user alone.
    std::vector<fs::path> missing;
    // Walks up from the wanted folder, collecting every missing ancestor until one exists or the
    // path runs out; the collected list runs innermost first.
    for (fs::path at = dir; !at.empty() && !fs::exists(at, error); at = at.parent_path()) {
        missing.push_back(at);
        // A root is its own parent; stopping there keeps the loop from repeating forever.
        if (at == at.parent_path()) break;
    }
    // Goes outermost first, because create_directory makes one level and needs its parent to
    // exist.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // False with no error means the folder already exists, for instance one made meanwhile by
        // another process; that is accepted.
        if (!fs::create_directory(*it, error) && error) return false;
        // Replaces the mode with owner read, write and search only (0700), also on a folder that
        // already existed when create_directory ran.
        fs::permissions(*it, fs::perms::owner_all, fs::perm_options::replace, error);
        if (error) return false;
    }
    // A final check, so that a path that exists but is not a directory gives false.
    return fs::is_directory(dir, error);
}

}  // namespace vilo
