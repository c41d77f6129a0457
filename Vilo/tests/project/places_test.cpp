// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program finds its files: beside itself in a build tree or a portable copy, and
// installed, the user's memory map over the site's over the sample one, with the user's files
// in the XDG folder; start-up and "Новый" as an installed program runs them on a fresh account.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "project/Files.h"
#include "project/Places.h"
#include "project/ProjectCommands.h"
#include "support/RecordingView.h"
#include "support/TempDir.h"

namespace vilo {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// One row of the table: the value of XDG_CONFIG_HOME (nullptr for unset), HOME, and the folder
// UserConfigDir must return for them.
struct ConfigDirCase {
    const char *xdg;
    const char *home;
    std::string expected;
};

// The user folder is $XDG_CONFIG_HOME/vilo only when that variable is set, non-empty and absolute;
// every other case falls back to $HOME/.config/vilo. The second half checks that SystemRoots reads
// the real environment.
TEST(Places, UserFolderFollowsXdg) {
    const std::vector<ConfigDirCase> cases = {
        {"/x/conf", "/home/u", "/x/conf/vilo"},
        {nullptr, "/home/u", "/home/u/.config/vilo"},
        {"", "/home/u", "/home/u/.config/vilo"},
        {"relative/conf", "/home/u", "/home/u/.config/vilo"},  // not absolute: ignored
    };
    for (const auto &c : cases) EXPECT_EQ(UserConfigDir(c.xdg, c.home), c.expected) << (c.xdg ? c.xdg : "(unset)");

    // The value is copied into before because the pointer from getenv need not stay valid once
    // setenv changes the environment.
    const char *saved = std::getenv("XDG_CONFIG_HOME");
    const std::string before = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/x/conf", 1);
    const PlaceRoots roots = SystemRoots();
    // Restored straight after the call, and unset again if it was unset, so no later test sees the
    // changed environment.
    saved ? setenv("XDG_CONFIG_HOME", before.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(roots.user, "/x/conf/vilo");
    // Only the endings are checked because the test does not fix the prefix that the data and site
    // roots sit under.
    EXPECT_TRUE(roots.data.ends_with("/share/vilo")) << roots.data;
    EXPECT_TRUE(roots.site.ends_with("/etc/vilo")) << roots.site;
}

// A program folder and the three roots of an installed program, all in one temporary folder.
class InstalledPlaces : public ::testing::Test {
protected:
    // bin stands for the program's own folder. The three roots are not created here, so each test
    // makes only the folders it needs.
    InstalledPlaces() { fs::create_directories(dir / "bin"); }

    // Data holds the sample files, site the machine-wide ones, and user mimics HOME/.config/vilo.
    PlaceRoots Roots() const { return {.data = dir / "data", .site = dir / "site", .user = dir / "home/.config/vilo"}; }
    Places Find() const { return FindPlaces(dir / "bin", Roots()); }
    // Copies the repository's map.ini into folder, so whichever map is found parses like a real
    // one.
    void PutMap(const std::string &folder) const {
        WriteBytes(folder + "/map.ini", ReadBytes(std::string(VILO_SOURCE_ROOT) + "/Memory_Map/map.ini"));
    }

    TempDir dir;
};

// A Memory_Map folder beside the program makes the copy portable. It wins over a map already in
// the user root, and the user folder, map and help file are all taken from bin.
TEST_F(InstalledPlaces, AMemoryMapFolderBesideTheProgramKeepsEverythingThere) {
    PutMap(Roots().user);
    // The folder alone decides this. An empty one is enough.
    fs::create_directories(dir / "bin/Memory_Map");  // even before the map is put in it
    const Places places = Find();
    EXPECT_TRUE(places.beside);
    EXPECT_EQ(places.userDir, dir / "bin");
    EXPECT_EQ(places.map.Path(), dir / "bin/Memory_Map/map.ini");
    EXPECT_EQ(places.helpFile, dir / "bin/VILO.hlp");
}

// The map is chosen in the order user, then site, then data. With no map anywhere the sample path
// is still chosen so it can be named in the error. Adding the site map after the user map changes
// nothing, and removing the user map lets the site map win over the sample.
TEST_F(InstalledPlaces, TheUsersMapOverridesTheSitesWhichOverridesTheSample) {
    const Places none = Find();
    EXPECT_FALSE(none.beside);
    EXPECT_EQ(none.map.Path(), dir / "data/map.ini");  // to be reported missing
    EXPECT_EQ(none.userDir, dir / "home/.config/vilo");
    EXPECT_EQ(none.helpFile, dir / "data/VILO.hlp");

    PutMap(Roots().data);
    EXPECT_EQ(Find().map.Path(), dir / "data/map.ini");
    PutMap(Roots().user);
    EXPECT_EQ(Find().map.Path(), dir / "home/.config/vilo/map.ini");
    PutMap(Roots().site);
    EXPECT_EQ(Find().map.Path(), dir / "home/.config/vilo/map.ini");
    fs::remove(Roots().user + "/map.ini");
    EXPECT_EQ(Find().map.Path(), dir / "site/map.ini");
}

// MakeUserDir creates every missing level of the user folder with owner-only permissions. It
// succeeds again when the folder already exists, and it fails with error set when the path cannot
// be made.
TEST_F(InstalledPlaces, TheUsersFolderIsMadeForTheUserAlone) {
    std::error_code error;
    const Places places = Find();
    ASSERT_TRUE(MakeUserDir(places, error)) << error.message();
    for (const char *made : {"home", "home/.config", "home/.config/vilo"})
        EXPECT_EQ(fs::status(dir / made).permissions(), fs::perms::owner_all) << made;
    EXPECT_TRUE(MakeUserDir(places, error));  // already there

    // A regular file standing where a folder of the path should be makes creation impossible.
    WriteBytes(dir / "file", "");
    Places blocked = places;
    blocked.userDir = dir / "file/vilo";
    EXPECT_FALSE(MakeUserDir(blocked, error));
    EXPECT_TRUE(error);
}

// A fresh account has only the sample map in data. Start-up warns that Default.prj in the user
// folder does not exist but still takes it as the project name, reads the sample map and creates
// the user folder. "Новый" then records New.prj, CRLF-terminated, in the property file in the user
// folder, and writes nothing beside the program.
TEST_F(InstalledPlaces, FirstStartAndNewOnAFreshAccount) {
    PutMap(Roots().data);
    RecordingView view;
    auto program = std::make_unique<Program>(view.AsViews(), Find());
    ASSERT_EQ(FormShow(*program), Startup::Ready);
    const std::string user = Roots().user;
    EXPECT_EQ(view.EventsOf("Warn: "), std::vector<std::string>{"Файла " + user + "/Default.prj не существует!?"});
    EXPECT_EQ(program->project.ProjectFileName(), user + "/Default.prj");
    EXPECT_EQ(program->map.Cell("ZNum"), "24");
    EXPECT_TRUE(fs::is_directory(user));

    NewProject(*program);
    const std::string remembered = ReadBytes(user + "/" + std::string(kPropFile));
    EXPECT_NE(remembered.find("Name=" + user + "/New.prj\r\n"), std::string::npos) << remembered;
    EXPECT_FALSE(fs::exists(dir / "bin/VILO_prop.inf"));
}

// With no map in any root, FormShow stops with MapMissing. The error names the sample path in
// full, with \r separating its two lines.
TEST_F(InstalledPlaces, AMissingMapIsNamedByItsPath) {
    RecordingView view;
    Program program(view.AsViews(), Find());
    EXPECT_EQ(FormShow(program), Startup::MapMissing);
    EXPECT_EQ(view.EventsOf("Error: "), std::vector<std::string>{"Невозможно открыть файл карты памяти " + dir /
                                                                  "data/map.ini\rУбедитесь в правильности пути и имени файла."});
}

}  // namespace
}  // namespace vilo
