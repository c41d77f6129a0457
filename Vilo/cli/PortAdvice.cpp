// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/PortAdvice.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "comm/PortNames.h"
#include "devlink.h"
#include "platform/port_table.h"

namespace vilo::cli {
namespace {

namespace fs = std::filesystem;
namespace ports = devlink::platform::ports;

// Compares device and inode numbers, so a /proc/PID/fd link matches the device node through stat
// following the link. It is false when the link cannot be stat'ed, as for another user's process.
bool SameFile(const struct stat &a, const std::string &path) {
    struct stat b {};
    return stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// "minicom (PID 4711)" for every other process with the device open, where /proc shows it.
std::string Holders(const std::string &device) {
    struct stat node {};
    // Without the device node there is nothing to compare the open files against, so no holder is
    // named.
    if (stat(device.c_str(), &node) != 0) return "";
    std::string holders;
    std::error_code error;
    // The error_code forms stop the walk at the first error instead of throwing, so a process that
    // ends during the walk cannot abort the advice.
    for (fs::directory_iterator proc("/proc", error), end; !error && proc != end; proc.increment(error)) {
        const std::string pid = proc->path().filename().string();
        // Only numeric entries are processes. This process is skipped because it may itself have
        // the port open.
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid())) continue;
        std::error_code fdError;
        // A process whose fd directory cannot be read sets fdError and is passed over silently.
        for (fs::directory_iterator fd(proc->path() / "fd", fdError); !fdError && fd != end; fd.increment(fdError)) {
            if (!SameFile(node, fd->path().string())) continue;
            std::string name;
            std::getline(std::ifstream(proc->path() / "comm"), name);
            holders += (holders.empty() ? "" : ", ") + name + " (PID " + pid + ")";
            // The break lists a process once, even when it has the device open on several
            // descriptors.
            break;
        }
    }
    return holders;
}

// The group that owns the device node, to name in the usermod advice. It falls back to "dialout"
// when the node cannot be stat'ed or its gid has no group entry.
std::string GroupOf(const std::string &device) {
    struct stat node {};
    if (stat(device.c_str(), &node) != 0) return "dialout";
    const group *owner = getgrgid(node.st_gid);
    return owner != nullptr ? owner->gr_name : "dialout";
}

}  // namespace

std::string PortAdvice(const std::string &portName, std::int32_t code) {
    const auto number = ports::NumberOfName(portName);
    // A value that is not a COM name gets no advice, and the caller prints nothing more.
    if (!number) return "";
    const std::string device = ports::DevicePath(*number);
    const std::string port = portName + " (" + device + ")";
    switch (code) {
    case EX_ERR_PORT_MISSING: return port + " отсутствует; " + PortsThereAre();
    case EX_ERR_PORT_BUSY: {
        const std::string holders = Holders(device);
        return port + " занят " + (holders.empty() ? "другой программой" : "программой " + holders) +
               ": закройте её и повторите";
    }
    case EX_ERR_PORT_UNAVAILABLE:
        // Only a refusal of read and write access with EACCES leads to the group advice. Any other
        // reason the port is unavailable gives no advice.
        if (access(device.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
            const std::string group = GroupOf(device);
            return "Нет прав на " + port + ": добавьте себя в группу " + group + " командой sudo usermod -aG " + group +
                   " $USER и войдите в систему заново";
        }
        return "";
    default: return "";
    }
}

}  // namespace vilo::cli
