// SPDX-License-Identifier: LGPL-2.1-or-later
// COM names on Linux: the port table, adapters played by symlinks below a test root, and the
// built-in UARTs as sysfs tells them.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

#include "platform/port_table.h"
#include "platform/serial.h"
#include "pty_support.h"

namespace devlink::platform::testing {
namespace {

namespace fs = std::filesystem;

// Sets or removes an environment variable for one scope. On destruction it restores the earlier
// value, or removes the variable again. Copying is deleted so the restore runs once.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        // setenv may invalidate getenv's pointer, so the old value is copied into a string first.
        if (const char *previous = std::getenv(name))
            previous_ = previous;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (previous_)
            setenv(name_, previous_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char *name_;
    // An empty optional means the variable was unset, which differs from being set to "".
    std::optional<std::string> previous_;
};

// A machine of its own: /dev and /sys below a temporary root, and an empty configuration.
class Machine : public ::testing::Test {
protected:
    // Members are built in declaration order, so root_ exists before the ScopedEnv members read
    // it. DEVLINK_PORT_DIR is unset so no port directory overrides the table or the scan.
    Machine()
        : root_(MakeRoot()), testRoot_("DEVLINK_TEST_ROOT", root_.c_str()),
          config_("XDG_CONFIG_HOME", (root_ + "/config").c_str()), portDir_("DEVLINK_PORT_DIR", nullptr)
    {
        fs::create_directories(Dev() + "/serial/by-id");
        fs::create_directories(root_ + "/sys/class/tty");
    }
    // The ScopedEnv members restore the environment after this body removes the tree.
    ~Machine() override { fs::remove_all(root_); }

    std::string Dev() const { return root_ + "/dev"; }

    // A device node, played by a file (or a link to target when given).
    std::string Device(const std::string &name, const std::string &target = "") const
    {
        const std::string path = Dev() + "/" + name;
        if (target.empty())
            std::ofstream(path) << "";
        else
            fs::create_symlink(target, path);
        return path;
    }
    // The type file's content decides whether ttyS gets a number. With "0", the node stays
    // nameless.
    void Uart(int index, const char *type) const
    {
        const std::string dir = root_ + "/sys/class/tty/ttyS" + std::to_string(index);
        fs::create_directories(dir);
        std::ofstream(dir + "/type") << type << "\n";
        Device("ttyS" + std::to_string(index));
    }
    // The target is relative to dev/serial/by-id, so "../../ttyUSB1" resolves to the node under
    // Dev().
    std::string ById(const std::string &name, const std::string &target) const
    {
        const std::string link = Dev() + "/serial/by-id/" + name;
        fs::create_symlink("../../" + target, link);
        return link;
    }
    // The port table lives at config/vilo/ports below XDG_CONFIG_HOME.
    void Table(const std::string &text) const
    {
        fs::create_directories(root_ + "/config/vilo");
        std::ofstream(root_ + "/config/vilo/ports") << text;
    }

private:
    static std::string MakeRoot()
    {
        char pattern[] = "/tmp/devlink-machine-XXXXXX";
        // mkdtemp fills the X's in place, so the pattern itself becomes the root.
        return mkdtemp(pattern) != nullptr ? pattern : "";
    }

    std::string root_;
    ScopedEnv testRoot_, config_, portDir_;
};

struct Expected {
    unsigned number;
    std::string device;
    ports::Source source;
    std::string description;
};

// The list must match in order, and DevicePath must map each listed number back to the same
// device.
void ExpectPorts(const std::vector<Expected> &expected)
{
    const std::vector<ports::Port> list = ports::ListPorts();
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE("COM" + std::to_string(expected[i].number));
        EXPECT_EQ(list[i].number, expected[i].number);
        EXPECT_EQ(list[i].device, expected[i].device);
        EXPECT_EQ(list[i].source, expected[i].source);
        EXPECT_EQ(list[i].description, expected[i].description);
        EXPECT_EQ(ports::DevicePath(expected[i].number), expected[i].device);
    }
}

// Only uppercase "COM" followed by a decimal 1 to 256, with no leading zero or trailing text,
// names a port.
TEST(PortNames, OnlyComOneToTwoHundredFiftySixWithoutLeadingZeros)
{
    EXPECT_EQ(ports::NumberOfName("COM1"), 1u);
    EXPECT_EQ(ports::NumberOfName("COM256"), 256u);
    for (const char *wrong : {"COM0", "COM257", "COM0001", "COM01", "com1", "COM", "COM1x", "COM-1", "/dev/ttyS0"})
        EXPECT_EQ(ports::NumberOfName(wrong), std::nullopt) << wrong;
}

// ttyS0 with type 4 takes COM1, and ttyS1 with type 0 takes none. Adapters follow from COM2. The
// by-id adapter is listed by its link, and the description is its name without "usb-" or
// "-if00-port0", with underscores turned into spaces.
TEST_F(Machine, WithoutATableAdaptersFollowTheBuiltInUartsInAStableOrder)
{
    Uart(0, "4");
    Uart(1, "0");  // a node without a UART behind it: no name of its own
    Device("ttyUSB1");
    Device("ttyUSB0");
    Device("ttyACM0");
    const std::string ftdi = ById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB1");
    ExpectPorts({
        {1, Dev() + "/ttyS0", ports::Source::BuiltIn, ""},
        {2, ftdi, ports::Source::Automatic, "FTDI FT232R USB UART A50285BI"},
        {3, Dev() + "/ttyUSB0", ports::Source::Automatic, ""},
        {4, Dev() + "/ttyACM0", ports::Source::Automatic, ""},
    });
    // A number nobody claims falls back to ttyS(N-1), so COM9 gives ttyS8.
    EXPECT_EQ(ports::DevicePath(9), Dev() + "/ttyS8");
    EXPECT_EQ(ports::NumberOfDevice(Dev() + "/ttyUSB1"), 2u);
    EXPECT_EQ(ports::StableName(Dev() + "/ttyUSB1"), ftdi);
    EXPECT_EQ(ports::NumberOfDevice(Dev() + "/ttyS1"), std::nullopt);
}

// Table entries keep their numbers even across CRLF line ends. A dev/COM3 link takes 3. Comments,
// COM0, COM01, empty targets and garbage lines are skipped. ttyUSB0 and ttyUSB1 are already named,
// so only ttyUSB2 remains and takes the lowest free number, 4.
TEST_F(Machine, TheTableAndUdevLinksComeFirstAndAutomaticNamesFillTheGaps)
{
    Uart(0, "4");
    Device("ttyUSB0");
    Device("ttyUSB1");
    Device("ttyACM0");
    const std::string ftdi = ById("usb-FTDI_FT232R_USB_UART_A1-if00-port0", "ttyUSB1");
    Device("COM3", "ttyUSB0");
    Table("# mine\nCOM2=" + Dev() + "/ttyACM0\r\nCOM7=" + ftdi + "\nCOM0=x\nCOM01=x\nCOM5=\ngarbage\n");
    Device("ttyUSB2");
    ExpectPorts({
        {1, Dev() + "/ttyS0", ports::Source::BuiltIn, ""},
        {2, Dev() + "/ttyACM0", ports::Source::Table, ""},
        {3, Dev() + "/COM3", ports::Source::Link, ""},
        {4, Dev() + "/ttyUSB2", ports::Source::Automatic, ""},
        {7, ftdi, ports::Source::Table, "FTDI FT232R USB UART A1"},
    });
}

// Both ends of the range survive a write and read, including 256 and a by-id path.
TEST_F(Machine, TheTableIsWrittenAndReadBack)
{
    std::string problem;
    ASSERT_TRUE(ports::WriteTable({{1, "/dev/ttyUSB0"}, {256, "/dev/serial/by-id/x"}}, problem)) << problem;
    const std::map<unsigned, std::string> table = ports::ReadTable();
    EXPECT_EQ(table, (std::map<unsigned, std::string>{{1, "/dev/ttyUSB0"}, {256, "/dev/serial/by-id/x"}}));
}

// The pty slave sits behind ttyUSB0, which becomes COM1 because no UART exists. The open must
// succeed, and the slave path resolves back to 1 through the link.
TEST_F(Machine, AnAutomaticNameOpensTheAdapter)
{
    const Pty pty;
    Device("ttyUSB0", pty.slave());
    OpenStatus status = OpenStatus::Failed;
    auto port = SerialPort::Open(1, status);
    EXPECT_EQ(status, OpenStatus::Ok);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->Close());
    EXPECT_EQ(ports::NumberOfDevice(pty.slave()), 1u);
}

// Once a port directory is set, only its COMn links are listed and the table is ignored.
// DevicePath(1) still points into the directory even with no COM1 link there.
TEST_F(Machine, ThePortDirectoryOverridesEverything)
{
    Device("ttyUSB0");
    Table("COM1=" + Dev() + "/ttyUSB0\n");
    const PortDir dir;
    dir.Link(4, Dev() + "/ttyUSB0");
    ExpectPorts({{4, dir.path() + "/COM4", ports::Source::PortDir, ""}});
    EXPECT_EQ(ports::DevicePath(1), dir.path() + "/COM1");
}

}  // namespace
}  // namespace devlink::platform::testing
