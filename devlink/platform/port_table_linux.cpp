// SPDX-License-Identifier: LGPL-2.1-or-later
// COM names on Linux: the port table, the adapters present and the built-in UARTs.
#include "platform/port_table.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <system_error>

namespace devlink::platform::ports {
namespace {

namespace fs = std::filesystem;

std::string Env(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

// "/dev" or "/sys" below the test root.
std::string Root(const std::string &dir) { return Env("DEVLINK_TEST_ROOT") + dir; }

std::string ComLink(unsigned number) { return Root("/dev") + "/COM" + std::to_string(number); }

// By stat(), links followed: std::filesystem::equivalent refuses two device nodes.
bool SameFile(const std::string &a, const std::string &b)
{
    struct stat first {}, second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::vector<std::string> Entries(const std::string &dir)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    return names;
}

// The number after a prefix ("ttyUSB12" → 12), or -1.
int NumberAfter(const std::string &name, const std::string &prefix)
{
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size() || name.size() > prefix.size() + 3)
        return -1;
    int value = 0;
    for (const char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" → "FTDI FT232R USB UART A50285BI".
std::string DescriptionOfById(std::string name)
{
    if (name.rfind("usb-", 0) == 0)
        name.erase(0, 4);
    if (const auto interface = name.rfind("-if"); interface != std::string::npos)
        name.erase(interface);
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
}

// The first line of a small sysfs file, without blanks at its end; empty when there is none.
std::string FirstLine(const fs::path &file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// The tty behind a device path: "ttyUSB0" for /dev/ttyUSB0, for a by-id link to it or for a
// udev link /dev/COMn to it (links followed while the name is not yet a tty's).
std::string TtyName(const std::string &device)
{
    fs::path path(device);
    std::error_code error;
    for (int step = 0; step < 8 && path.filename().string().rfind("tty", 0) != 0; ++step) {
        const fs::path target = fs::read_symlink(path, error);
        if (error)
            break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path.filename().string();
}

// Maker, model and serial number of the USB device a tty belongs to, as sysfs has them from
// the device itself: "FTDI FT232R USB UART S/N A50285BI"; without a maker and a model its
// vendor and product ids; empty when the tty is no USB device's.
std::string UsbDescription(const std::string &tty)
{
    std::error_code error;
    const fs::path sys = fs::canonical(Root("/sys"), error);
    if (error || tty.rfind("tty", 0) != 0)
        return "";
    fs::path dir = fs::canonical(sys / "class" / "tty" / tty / "device", error);
    for (; !error && dir != dir.parent_path() && dir.string().rfind(sys.string() + "/", 0) == 0;
         dir = dir.parent_path()) {
        if (!fs::exists(dir / "idVendor", error))
            continue;
        std::string text = FirstLine(dir / "manufacturer");
        const std::string model = FirstLine(dir / "product"), serial = FirstLine(dir / "serial");
        if (!model.empty())
            text += (text.empty() ? "" : " ") + model;
        if (text.empty())
            text = "USB " + FirstLine(dir / "idVendor") + ":" + FirstLine(dir / "idProduct");
        if (!serial.empty())
            text += " S/N " + serial;
        return text;
    }
    return "";
}

// What sysfs tells of the device's adapter, else what its by-id name tells (empty without).
std::string DescriptionOf(const std::string &device, const std::string &byIdName)
{
    if (std::string described = UsbDescription(TtyName(device)); !described.empty())
        return described;
    return byIdName.empty() ? "" : DescriptionOfById(byIdName);
}

struct Adapter {
    std::string device, description;
};

// By-id links by name, then the USB ttys no link names, by kind and number.
std::vector<Adapter> Adapters()
{
    std::vector<Adapter> adapters;
    const std::string byId = Root("/dev") + "/serial/by-id";
    std::vector<std::string> links = Entries(byId);
    std::sort(links.begin(), links.end());
    for (const auto &link : links)
        adapters.push_back({byId + "/" + link, DescriptionOf(byId + "/" + link, link)});
    const std::vector<std::string> devNames = Entries(Root("/dev"));
    for (const char *prefix : {"ttyUSB", "ttyACM"}) {
        std::vector<int> numbers;
        for (const auto &name : devNames) {
            if (const int n = NumberAfter(name, prefix); n >= 0)
                numbers.push_back(n);
        }
        std::sort(numbers.begin(), numbers.end());
        for (const int n : numbers) {
            const std::string device = Root("/dev") + "/" + prefix + std::to_string(n);
            const bool named = std::any_of(adapters.begin(), adapters.end(),
                                           [&](const Adapter &a) { return SameFile(a.device, device); });
            if (!named)
                adapters.push_back({device, DescriptionOf(device, "")});
        }
    }
    return adapters;
}

// The ttyS indexes with a UART behind them (sysfs type not 0), ascending.
std::vector<int> BuiltInUarts()
{
    std::vector<int> uarts;
    const std::string classDir = Root("/sys") + "/class/tty";
    for (const auto &name : Entries(classDir)) {
        const int n = NumberAfter(name, "ttyS");
        std::string type;
        if (n >= 0 && std::ifstream(classDir + "/" + name + "/type") >> type && type != "0")
            uarts.push_back(n);
    }
    std::sort(uarts.begin(), uarts.end());
    return uarts;
}

// Every name below the port directory, or from the table, links, adapters and UARTs.
class Names {
public:
    Names()
    {
        if (const std::string dir = Env("DEVLINK_PORT_DIR"); !dir.empty()) {
            for (const auto &name : Entries(dir)) {
                if (const auto n = NumberOfName(name))
                    ports_[*n] = {*n, dir + "/" + name, "", Source::PortDir};
            }
            return;
        }
        for (const auto &[n, device] : ReadTable())
            ports_[n] = {n, device, "", Source::Table};
        for (const auto &name : Entries(Root("/dev"))) {
            if (const auto n = NumberOfName(name); n && !ports_.count(*n))
                ports_[*n] = {*n, ComLink(*n), "", Source::Link};
        }
        const std::vector<int> uarts = BuiltInUarts();
        NameAdapters(uarts.empty() ? 1u : static_cast<unsigned>(uarts.back()) + 2);
        for (const int k : uarts) {
            const auto n = static_cast<unsigned>(k) + 1;
            if (n <= kLastPort && !ports_.count(n))
                ports_[n] = {n, Root("/dev") + "/ttyS" + std::to_string(k), "", Source::BuiltIn};
        }
    }

    const std::map<unsigned, Port> &Ports() const { return ports_; }

private:
    void NameAdapters(unsigned next)
    {
        for (const Adapter &adapter : Adapters()) {
            bool known = false;
            for (auto &[n, port] : ports_) {
                if (SameFile(port.device, adapter.device)) {
                    port.description = adapter.description;
                    known = true;
                }
            }
            if (known)
                continue;
            while (next <= kLastPort && ports_.count(next))
                ++next;
            if (next > kLastPort)
                return;
            ports_[next] = {next, adapter.device, adapter.description, Source::Automatic};
        }
    }

    std::map<unsigned, Port> ports_;
};

}  // namespace

std::optional<unsigned> NumberOfName(const std::string &name)
{
    const int n = NumberAfter(name, "COM");
    if (n < 1 || n > static_cast<int>(kLastPort) || name[3] == '0')
        return std::nullopt;
    return static_cast<unsigned>(n);
}

std::string TableFile()
{
    std::string config = Env("XDG_CONFIG_HOME");
    if (config.empty() || config.front() != '/')
        config = Env("HOME") + "/.config";
    return config + "/vilo/ports";
}

std::map<unsigned, std::string> ReadTable()
{
    std::map<unsigned, std::string> table;
    std::ifstream file(TableFile());
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto equals = line.find('=');
        if (equals == std::string::npos || equals + 1 == line.size())
            continue;
        if (const auto n = NumberOfName(line.substr(0, equals)))
            table[*n] = line.substr(equals + 1);
    }
    return table;
}

bool WriteTable(const std::map<unsigned, std::string> &table, std::string &problem)
{
    const fs::path file = TableFile();
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    const fs::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "# COM names of serial ports for vilo: COMn=device path\n";
        for (const auto &[n, device] : table)
            out << "COM" << n << "=" << device << "\n";
        if (!out.flush()) {
            problem = "cannot write " + temporary.string();
            return false;
        }
    }
    fs::rename(temporary, file, error);
    if (error)
        problem = "cannot write " + file.string() + ": " + error.message();
    return !error;
}

std::vector<Port> ListPorts()
{
    std::vector<Port> list;
    const Names names;
    for (const auto &[n, port] : names.Ports())
        list.push_back(port);
    return list;
}

std::string DevicePath(unsigned number)
{
    if (const std::string dir = Env("DEVLINK_PORT_DIR"); !dir.empty())
        return dir + "/COM" + std::to_string(number);
    const Names names;
    if (const auto found = names.Ports().find(number); found != names.Ports().end())
        return found->second.device;
    return Root("/dev") + "/ttyS" + std::to_string(number - 1);
}

std::optional<unsigned> NumberOfDevice(const std::string &path)
{
    const Names names;
    for (const auto &[n, port] : names.Ports()) {
        if (SameFile(port.device, path))
            return n;
    }
    return std::nullopt;
}

std::string StableName(const std::string &path)
{
    for (const Adapter &adapter : Adapters()) {
        if (adapter.device.find("/serial/by-id/") != std::string::npos && SameFile(adapter.device, path))
            return adapter.device;
    }
    return path;
}

}  // namespace devlink::platform::ports
