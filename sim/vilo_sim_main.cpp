// SPDX-License-Identifier: GPL-3.0-or-later
// vilo-sim: simulated ВИЛО-10 transmitters on pseudo-terminals, for demos and
// scripts. Prints one line per published port ("COM1 /dev/pts/7"), then
// "READY <port dir>", and runs until SIGINT, SIGTERM or SIGHUP, or until its
// standard input ends.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "vilosim.h"

namespace {

constexpr const char* kUsage = R"(usage: vilo-sim [options]

Publishes simulated VILO-10 transmitters on pseudo-terminals as COMn links.
Prints "COMn <tty>" for each line, then "READY <port dir>"; set
DEVLINK_PORT_DIR to that directory. Runs until SIGINT/SIGTERM/SIGHUP or until
standard input ends (standard input on /dev/null is not watched).

options:
  --port-dir DIR   publish the links in DIR (made if missing); default: a
                   fresh temporary directory, removed on exit
  --map FILE       memory map; default: Memory_Map/map.ini beside the
                   program, else the built-in layout (the same numbers)
  --line NAME      start another line (COM1, COM2, ...); the --device
                   options that follow go on it
  --device KEYS    add a transmitter to the current line (COM1 when no
                   --line came first); KEYS is key=value[,key=value...]:
                     addr baud id serial sensor version nsum seed
                     latency (ms) wire (0/1) lcd jcal1 jcal2 keyed (0/1)
                     keeprate (0/1: a speed written to the cell is stored
                     but the device goes on at its old rate)
                     j1min j1max j2min j2max tph1 tph2 tpb1 tpb2
                     pgas pgashigh pgaslow gamma
                   without any --device: COM1 with addr=1,baud=9600
  --fault SPEC     inject a fault into the transmitter of the last --device
                   (without one, the default transmitter is added first);
                   SPEC is KIND[,key=value...], KIND one of
                     noreply badchecksum wrongaddress deviceerror garbage
                     trickle oversize delay hangup
                   keys: command cell parameter times (filters: only these
                   requests, only the next N of them), error (deviceerror),
                   address (wrongaddress), text (garbage), pause (trickle, ms),
                   delay (ms), length (oversize), bytes (hangup); for example
                     --fault deviceerror,command=4,error=3
                     --fault delay,command=1,parameter=2,times=1,delay=700
  --wire-time      default for all devices: ten bit times per byte
  --latency MS     default for all devices: reply latency
  --trace          write every request and answer to standard error
  --ignore-stdin   do not stop when standard input ends
  --help
)";

// Thrown for command-line mistakes so main can exit with 2, while other exceptions exit with 1.
struct UsageError {
    std::string text;
};

// from_chars must consume the whole text. "12x" stops at x and "" consumes nothing, so both throw.
template <class T>
T number(std::string_view key, std::string_view text) {
    T v{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size())
        throw UsageError{"bad value for " + std::string(key) + ": '" + std::string(text) + "'"};
    return v;
}

// Parsing as long long and checking lo..hi before narrowing stops wrap-around. "256" for an 8-bit
// field is rejected instead of becoming 0.
template <class T>
T ranged(std::string_view key, std::string_view text, long long lo, long long hi) {
    const auto v = number<long long>(key, text);
    if (v < lo || v > hi) throw UsageError{std::string(key) + " must be " + std::to_string(lo) + ".." + std::to_string(hi)};
    return static_cast<T>(v);
}

// Sets one DeviceConfig field per key, so a repeated key overwrites the earlier value. id and
// version keep the raw text.
void apply(vilosim::DeviceConfig& d, std::string_view key, std::string_view value) {
    auto& s = d.settings;
    const auto flt = [&](float& f) { f = number<float>(key, value); };
    if (key == "addr") d.address = ranged<int>(key, value, 0, 255);
    else if (key == "baud") d.baud = ranged<int>(key, value, 1, 4'000'000);
    else if (key == "id") d.identification = value;
    else if (key == "serial") d.serial = ranged<std::uint16_t>(key, value, 0, 65535);
    else if (key == "sensor") d.sensor = ranged<std::uint8_t>(key, value, 0, 255);
    else if (key == "version") d.version = value;
    else if (key == "nsum") d.averaging = ranged<std::uint8_t>(key, value, 0, 255);
    else if (key == "seed") d.seed = number<std::uint64_t>(key, value);
    else if (key == "latency") d.latency = std::chrono::milliseconds(ranged<int>(key, value, 0, 600'000));
    else if (key == "wire") d.wire_time = ranged<int>(key, value, 0, 1) == 1;
    else if (key == "keeprate") d.keeps_rate = ranged<int>(key, value, 0, 1) == 1;
    else if (key == "lcd") s.lcd_mode = ranged<std::uint8_t>(key, value, 0, 255);
    else if (key == "jcal1") s.jcal1 = ranged<std::uint8_t>(key, value, 0, 255);
    else if (key == "jcal2") s.jcal2 = ranged<std::uint8_t>(key, value, 0, 255);
    else if (key == "keyed") s.pressure_keyed = ranged<int>(key, value, 0, 1) == 1;
    else if (key == "j1min") flt(s.j1min);
    else if (key == "j1max") flt(s.j1max);
    else if (key == "j2min") flt(s.j2min);
    else if (key == "j2max") flt(s.j2max);
    else if (key == "tph1") flt(s.tph1);
    else if (key == "tph2") flt(s.tph2);
    else if (key == "tpb1") flt(s.tpb1);
    else if (key == "tpb2") flt(s.tpb2);
    else if (key == "pgas") flt(s.pgas);
    else if (key == "pgashigh") flt(s.pgas_high);
    else if (key == "pgaslow") flt(s.pgas_low);
    else if (key == "gamma") flt(s.gamma);
    else throw UsageError{"unknown device key '" + std::string(key) + "'"};
}

// A linear search over the nine names; matching is exact, so case matters.
vilosim::FaultKind fault_kind(std::string_view name) {
    using K = vilosim::FaultKind;
    static constexpr std::pair<std::string_view, K> kinds[] = {
        {"noreply", K::NoReply},   {"badchecksum", K::BadChecksum}, {"wrongaddress", K::WrongAddress},
        {"deviceerror", K::DeviceError}, {"garbage", K::Garbage}, {"trickle", K::Trickle},
        {"oversize", K::Oversize}, {"delay", K::Delay},        {"hangup", K::HangUp},
    };
    for (const auto& [text, kind] : kinds)
        if (text == name) return kind;
    throw UsageError{"unknown fault '" + std::string(name) + "'"};
}

void apply_fault_key(vilosim::Fault& f, std::string_view key, std::string_view value) {
    // Every duration is bounded to 0..600000 ms.
    const auto ms = [&] { return std::chrono::milliseconds(ranged<int>(key, value, 0, 600'000)); };
    if (key == "command") f.command = ranged<int>(key, value, 0, 255);
    else if (key == "cell") f.cell = ranged<int>(key, value, 0, 255);
    else if (key == "parameter") f.parameter = ranged<int>(key, value, 0, 65535);
    else if (key == "times") f.times = ranged<unsigned>(key, value, 1, 1'000'000);
    else if (key == "error") f.error = ranged<int>(key, value, 0, 65535);
    else if (key == "address") f.address = ranged<int>(key, value, 0, 255);
    else if (key == "text") f.garbage = value;
    else if (key == "pause") f.pause = ms();
    else if (key == "delay") f.delay = ms();
    else if (key == "length") f.length = ranged<std::size_t>(key, value, 1, 65536);
    else if (key == "bytes") f.bytes = ranged<std::size_t>(key, value, 0, 65536);
    else throw UsageError{"unknown fault key '" + std::string(key) + "'"};
}

// Calls each(key, value) for the items of "key=value[,key=value...]".
template <class Each>
void for_each_item(std::string_view rest, Each each) {
    // Empty items are skipped, so "a=1,,b=2" and a trailing comma pass. The value is everything
    // after the first '=', so "text=a=b" yields "a=b", and no value can contain a comma.
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (item.empty()) continue;
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) throw UsageError{"key without value: '" + std::string(item) + "'"};
        each(item.substr(0, eq), item.substr(eq + 1));
    }
}

vilosim::Fault parse_fault(std::string_view spec) {
    const auto comma = spec.find(',');
    // The kind is the text before the first comma. The other fields keep the Fault defaults unless
    // keys follow, so "noreply" alone is a full spec.
    vilosim::Fault f{.kind = fault_kind(spec.substr(0, comma))};
    if (comma != std::string_view::npos)
        for_each_item(spec.substr(comma + 1), [&](auto key, auto value) { apply_fault_key(f, key, value); });
    return f;
}

std::string shown(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Printable ASCII passes through and CR shows as \r. Every other byte, backslash included,
    // becomes \xHH, so a backslash in the trace always starts an escape. Byte 0xFF shows as \xFF
    // and '\\' as \x5C.
    for (unsigned char c : bytes) {
        if (c == '\r') out += "\\r";
        else if (c >= 0x20 && c < 0x7F && c != '\\') out.push_back(static_cast<char>(c));
        else {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

bool stdin_is_dev_null() {
    // The device numbers of descriptor 0 and /dev/null are compared. A failing fstat or stat
    // counts as not /dev/null, so input is then watched.
    struct stat in {}, null {};
    return ::fstat(0, &in) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) &&
           in.st_rdev == null.st_rdev;
}

std::filesystem::path program_dir() {
    std::error_code ec;
    // /proc/self/exe exists on Linux. On failure the empty path makes the map lookup in parse fall
    // back to Memory_Map/map.ini in the working directory.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : exe.parent_path();
}

// A fault for the transmitter at that index of that line, added once the lines run.
struct PlannedFault {
    // Index into config.lines.
    std::size_t line = 0;
    // Index within that line's devices, in --device order.
    std::size_t device = 0;
    vilosim::Fault fault;
};

struct Options {
    vilosim::Config config;
    std::vector<PlannedFault> faults;
    std::optional<std::filesystem::path> map;
    bool ignore_stdin = false;
    bool trace = false;
};

// Options are gathered as text first and turned into configs only after the map is chosen, because
// each DeviceConfig copies the map. "--device addr=2 --map m.ini" still gives addr 2 the map from
// m.ini, and a --latency after the devices still applies.
Options parse(int argc, char** argv) {
    Options o;
    struct Pending {
        std::string line;
        std::string keys;
        std::vector<vilosim::Fault> faults;
    };
    std::vector<std::string> lines;
    std::vector<Pending> devices;
    bool wire = false;
    std::chrono::milliseconds latency{0};
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Consumes the next argument by advancing i, so the loop skips it.
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) throw UsageError{std::string(a) + " needs a value"};
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (a == "--port-dir") o.config.port_dir = value();
        else if (a == "--map") o.map = value();
        else if (a == "--line") lines.emplace_back(value());
        else if (a == "--device") {
            // A --device before any --line goes on COM1.
            if (lines.empty()) lines.emplace_back("COM1");
            devices.push_back({lines.back(), std::string(value()), {}});
        } else if (a == "--fault") {
            const vilosim::Fault fault = parse_fault(value());
            // A --fault with no --device before it creates a default transmitter on the current
            // line to carry it.
            if (devices.empty()) {
                if (lines.empty()) lines.emplace_back("COM1");
                devices.push_back({lines.back(), "", {}});
            }
            devices.back().faults.push_back(fault);
        } else if (a == "--wire-time") wire = true;
        else if (a == "--latency") latency = std::chrono::milliseconds(ranged<int>("--latency", value(), 0, 600'000));
        else if (a == "--trace") o.trace = true;
        else if (a == "--ignore-stdin") o.ignore_stdin = true;
        else throw UsageError{"unknown option '" + std::string(a) + "'"};
    }

    // Precedence: --map, then the file beside the program, then the built-in layout. A --map that
    // fails to load throws, and main exits with 1.
    vilosim::MemoryMap map = vilosim::MemoryMap::builtin();
    if (o.map) {
        map = vilosim::MemoryMap::load(*o.map);
    } else if (const auto beside = program_dir() / "Memory_Map" / "map.ini"; std::filesystem::exists(beside)) {
        map = vilosim::MemoryMap::load(beside);
    }

    // This is reached only when no --line, --device or --fault appeared. A --line with no devices
    // stays an empty line, as COM4 in the program test.
    if (lines.empty()) {
        lines.emplace_back("COM1");
        devices.push_back({"COM1", "", {}});
    }
    for (const auto& name : lines) {
        bool known = false;
        // A repeated --line name maps to one line. With "--line COM1 --device addr=1 --line COM2
        // --line COM1 --device addr=2", both devices land on COM1.
        for (const auto& l : o.config.lines) known = known || l.name == name;
        if (!known) o.config.lines.push_back({.name = name, .devices = {}});
    }
    for (const auto& p : devices) {
        vilosim::DeviceConfig d;
        d.map = map;
        // The global defaults are set before the keys, so a device's own wire= or latency=
        // overrides them.
        d.wire_time = wire;
        d.latency = latency;
        for_each_item(p.keys, [&](auto key, auto value) { apply(d, key, value); });
        for (std::size_t l = 0; l < o.config.lines.size(); ++l) {
            auto& line = o.config.lines[l];
            if (line.name != p.line) continue;
            // The device's index is the size before the push_back below. Line names are unique, so
            // at most one line matches and d is moved only once.
            for (const auto& fault : p.faults) o.faults.push_back({l, line.devices.size(), fault});
            line.devices.push_back(std::move(d));
        }
    }
    return o;
}

// Hands the log over (so a long run keeps no history) and shows it when asked.
void drain(vilosim::Simulator& sim, bool trace) {
    for (std::size_t l = 0; l < sim.line_count(); ++l) {
        for (const auto& e : sim.take_log(l)) {
            if (!trace) continue;
            std::cerr << sim.line_name(l) << " < " << shown(e.request) << "  > "
                      << (e.answered() ? shown(e.answer) : std::string("(no answer)")) << '\n';
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "vilo-sim: " << e.text << "\n(see vilo-sim --help)\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "vilo-sim: " << e.what() << '\n';
        return 1;
    }

    // The service threads inherit this mask, so the signals reach signalfd only.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // signalfd turns the blocked stop signals into a readable descriptor for the poll below.
    const int sig_fd = ::signalfd(-1, &stop_signals, SFD_CLOEXEC);
    if (sig_fd < 0) {
        std::perror("vilo-sim: signalfd");
        return 1;
    }

    try {
        vilosim::Simulator sim(options.config);
        // The order is start, faults, port lines, then READY, so a script that reads READY finds
        // every fault already in place.
        sim.start();
        for (const auto& planned : options.faults) sim.add_fault(planned.line, planned.device, planned.fault);
        for (std::size_t l = 0; l < sim.line_count(); ++l)
            std::cout << sim.line_name(l) << ' ' << sim.tty_path(l) << '\n';
        // endl flushes, so a script reading the pipe gets the port lines and READY at once.
        std::cout << "READY " << sim.port_dir().string() << std::endl;

        // /dev/null would report end of input at once and stop the program, so it is not watched.
        // A pollfd with descriptor -1 is ignored by poll.
        const bool watch_stdin = !options.ignore_stdin && !stdin_is_dev_null();
        for (;;) {
            pollfd fds[2] = {{sig_fd, POLLIN, 0}, {watch_stdin ? 0 : -1, POLLIN, 0}};
            // The timeout only paces draining: 100 ms with --trace so entries appear promptly,
            // otherwise 1 s to keep the log from growing.
            const int n = ::poll(fds, 2, options.trace ? 100 : 1000);
            drain(sim, options.trace);
            // EINTR just runs the loop again; any other poll error stops.
            if (n < 0 && errno != EINTR) break;
            // Any event on sig_fd stops the loop; the signal itself is never read.
            if (fds[0].revents != 0) break;
            if (fds[1].revents != 0) {
                char buf[256];
                // Data on standard input is discarded; only end of input or a read error stops.
                const ssize_t got = ::read(0, buf, sizeof buf);
                if (got <= 0) break;  // end of input: the caller wants us gone
            }
        }
        // Entries logged while stopping are shown by the final drain.
        sim.stop();
        drain(sim, options.trace);
    } catch (const std::exception& e) {
        std::cerr << "vilo-sim: " << e.what() << '\n';
        return 1;
    }
    ::close(sig_fd);
    return 0;
}
