// SPDX-License-Identifier: GPL-3.0-or-later
// The project and memory map loaders on arbitrary file bytes: what loads must be what saves.
//
// Project: a file that loads is saved, and the saved file must load again into the same
// record and window values (every field compared in the form the file keeps it) and save
// byte for byte as before. Memory map: a map that loads has a number 0 .. 255 for every cell
// and parameter the program sends, and those, written back as a file, load again the same
// (the program never writes a map; the keys it never sends are free text).
// The first byte chooses the loader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "comm/devlink_layer.h"
#include "project/Files.h"
#include "project/IniFile.h"
#include "project/NumberText.h"
#include "project/Program.h"
#include "support/RecordingView.h"

namespace {

namespace fs = std::filesystem;

const fs::path &WorkDir() {
    static const fs::path dir = [] {
        std::string name = (fs::temp_directory_path() / "vilo-fuzz-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) std::abort();
        return fs::path(name);
    }();
    return dir;
}

void WriteFile(const fs::path &path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything a project keeps, as the file keeps it.
std::string Kept(vilo::Program &program) {
    const vilo::TDevice d = program.device.Get();
    const vilo::ProjectWindowValues w = program.configTab.WindowValues();
    const auto real = [](double value) { return vilo::FormatReal(value) + "|"; };
    return d.ParentPort + "|" + d.Address + "|" + std::to_string(d.Baudrate) + "|" + std::to_string(d.Present) +
           std::to_string(d.ActiveDevice) + std::to_string(d.EnableDevice) + "|" + d.CountOfAU + "|" +
           std::to_string(d.LCDmode) + "|" + d.ZNum + "|" + std::to_string(d.Nsensor) + "|" + d.Inf + "|" +
           real(d.TpH) + real(d.TpH1) + real(d.TpB) + real(d.TpB1) + real(d.PH) + real(d.Phigh) + real(d.Plow) +
           std::to_string(d.Jcal) + "|" + std::to_string(d.Jcal1) + "|" + std::to_string(w.PressureSource) + "|" +
           w.StatusText + "|" + std::to_string(w.OutputSignal) + "|" + w.GammaText;
}

struct Loaded {
    vilo::RecordingView view;
    vilo::Program program{view.AsViews(), WorkDir().string()};

    bool Load(const fs::path &path) {
        return vilo::LoadProject(path.string(), program.device, program.configTab, program.screen, program.project,
                                 program.commissioning) == vilo::ProjectLoad::Loaded;
    }
    void Save(const fs::path &path) {
        fs::remove(path);
        if (!vilo::SaveProject(path.string(), program.device.Get(), program.configTab.WindowValues(),
                               program.commissioning, program.screen, vilo::LocalDateTime{2026, 12, 1, 10, 0, 0}))
            __builtin_trap();
    }
};

void ProjectRoundTrip(std::string_view bytes) {
    const fs::path given = WorkDir() / "given.prj", first = WorkDir() / "first.prj", second = WorkDir() / "second.prj";
    WriteFile(given, bytes);
    Loaded original;
    if (!original.Load(given)) return;
    original.Save(first);

    Loaded again;
    if (!again.Load(first)) __builtin_trap();  // a saved project always loads
    if (Kept(again.program) != Kept(original.program)) __builtin_trap();
    again.Save(second);
    if (ReadFile(first) != ReadFile(second)) __builtin_trap();
}

void MapRoundTrip(std::string_view bytes) {
    fs::create_directories(WorkDir() / "Memory_Map");
    WriteFile(WorkDir() / "Memory_Map" / "map.ini", bytes);
    vilo::MemoryMap map;
    if (!vilo::LoadMemoryMap(WorkDir().string(), vilo::kMemoryMapFile, map)) return;
    for (const auto &[key, fallback] : vilo::kCmd1Keys)
        if (!vilo::IsByteNumber(map.Parameter(key))) __builtin_trap();
    for (const auto key : vilo::kSentCellKeys)
        if (!vilo::IsByteNumber(map.Cell(key))) __builtin_trap();

    vilo::IniFile written;
    for (const auto &[key, value] : map.Cmd1Parameters) written.WriteString("Cmd1Parameters", key, value);
    for (const auto key : vilo::kSentCellKeys) written.WriteString("Map", key, map.Cell(key));
    WriteFile(WorkDir() / "Memory_Map" / "map.ini", written.Bytes());
    vilo::MemoryMap again;
    if (!vilo::LoadMemoryMap(WorkDir().string(), vilo::kMemoryMapFile, again)) __builtin_trap();
    for (const auto key : vilo::kSentCellKeys)
        if (again.Cell(key) != map.Cell(key)) __builtin_trap();
    if (again.Cmd1Parameters != map.Cmd1Parameters) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        ProjectRoundTrip(bytes);
    else
        MapRoundTrip(bytes);
    return 0;
}
