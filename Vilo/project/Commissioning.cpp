// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/Commissioning.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "project/Cp1251.h"
#include "project/NumberText.h"

namespace vilo {
namespace {

// ---- The kept fields: how each is written into a project and read back.

template <typename T>
std::string ValueText(const T &value) {
    // Strings are written as they stand. Every numeric member goes through a double and
    // FormatReal.
    if constexpr (std::is_same_v<T, std::string>)
        return value;
    else
        return FormatReal(static_cast<double>(value));
}

// On failure the member is left unchanged. Strings must hold no control character and must fit
// CP1251. Doubles must parse and fit a single. Integer types are parsed as int32 and then checked
// against T's range; for example, for a T that holds 0 .. 255, "300" parses but is refused.
template <typename T>
bool ParseValue(const std::string &text, T &value) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (HasControlCharacter(text) || !FitsCp1251(text)) return false;
        value = text;
        return true;
    } else if constexpr (std::is_same_v<T, double>) {
        return ParseReal(text, value) && FitsSingle(value);
    } else {
        std::int32_t number = 0;
        if (!ParseInt(text, number) || number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max())
            return false;
        value = static_cast<T>(number);
        return true;
    }
}

// A field of the snapshot: its key plus a captureless writer and parser for one TDevice member,
// stored as plain function pointers.
struct KeptField {
    std::string_view key;
    std::string (*text)(const TDevice &);
    bool (*parse)(TDevice &, const std::string &);
};

// Each member pointer instantiates its own pair of lambdas. They capture nothing, so they convert
// to the function pointers of KeptField.
template <auto Member>
KeptField Kept(std::string_view key) {
    return {key, [](const TDevice &d) { return ValueText(d.*Member); },
            [](TDevice &d, const std::string &text) { return ParseValue(text, d.*Member); }};
}

// In the order the sections list them; the keys are those of section "Device1" where it has one.
const std::array<KeptField, 23> &KeptFields() {
    // The static is built once, on first use. Its order is the order Save writes the keys, and the
    // order in which operator== and Load visit them.
    static const std::array<KeptField, 23> fields = {{
        Kept<&TDevice::ParentPort>("ParentPort"), Kept<&TDevice::Address>("Address"),
        Kept<&TDevice::Baudrate>("Baudrate"),     Kept<&TDevice::ZNum>("ZNum"),
        Kept<&TDevice::Nsensor>("Nsensor"),       Kept<&TDevice::Version>("Version"),
        Kept<&TDevice::CountOfAU>("CountOfAU"),   Kept<&TDevice::LCDmode>("LCDmode"),
        Kept<&TDevice::TpH>("TpH"),               Kept<&TDevice::TpB>("TpB"),
        Kept<&TDevice::TpH1>("TpH1"),             Kept<&TDevice::TpB1>("TpB1"),
        Kept<&TDevice::Jcal>("Jcal"),             Kept<&TDevice::Jcal1>("Jcal1"),
        Kept<&TDevice::J1min>("J1min"),           Kept<&TDevice::J1max>("J1max"),
        Kept<&TDevice::J2min>("J2min"),           Kept<&TDevice::J2max>("J2max"),
        Kept<&TDevice::PressureSourceFlag>("PressureSourceFlag"),
        Kept<&TDevice::PH>("PH"),                 Kept<&TDevice::Phigh>("Phigh"),
        Kept<&TDevice::Plow>("Plow"),             Kept<&TDevice::Gamma>("Gamma"),
    }};
    return fields;
}

// The section key for the snapshot's takenAt text, written before the kept fields.
constexpr std::string_view kTakenAtKey = "DateTime";
constexpr std::string_view kVerifiedKey = "Verified";

// Only what the snapshot keeps: the rest of the record stays at its defaults.
TDevice KeptPart(const TDevice &device) {
    // Each field goes through its own text and back into a default TDevice, so the snapshot holds
    // values exactly as a saved project would restore them. A field whose text does not parse back
    // keeps its default. Present is not a kept field and is copied apart.
    TDevice kept;
    for (const KeptField &field : KeptFields()) field.parse(kept, field.text(device));
    kept.Present = device.Present;
    return kept;
}

// ---- The compared settings, as the report shows them.

const std::array<std::string_view, 5> kQuantities = {"Точка росы", "Отн. влажность", "Абс. влажность",
                                                      "Влагосодержание", "Температура"};
const std::array<std::string_view, 3> kDisplayModes = {"ПЕРВЫЙ КАНАЛ", "ВТОРОЙ КАНАЛ", "ПОПЕРЕМЕННО"};

// An index inside the list gives its name; any other index gives its number. For example, index 5
// with three names gives FormatReal(5).
template <std::size_t N>
std::string Named(const std::array<std::string_view, N> &names, int index) {
    if (index >= 0 && index < static_cast<int>(N)) return std::string(names[static_cast<std::size_t>(index)]);
    return FormatReal(index);
}

// One row of the comparison report: the project key, the label shown and how the value is shown.
struct ComparedSetting {
    std::string_view key;
    std::string_view label;
    std::string (*shown)(const TDevice &);
};

// PH is shown divided by 1000 to match the МПа label, so 101.3 shows as 0.1013. The pressure
// source shows only as keyboard or measurement, however large the flag.
const std::array<ComparedSetting, 19> kCompared = {{
    {"Address", "Адрес", [](const TDevice &d) { return d.Address; }},
    {"Baudrate", "Скорость, бод", [](const TDevice &d) { return FormatReal(d.Baudrate); }},
    {"Jcal", "Канал 1: измеряемая величина", [](const TDevice &d) { return Named(kQuantities, d.Jcal); }},
    {"TpH", "Канал 1: нижний предел", [](const TDevice &d) { return FormatReal(d.TpH); }},
    {"TpB", "Канал 1: верхний предел", [](const TDevice &d) { return FormatReal(d.TpB); }},
    {"Jcal1", "Канал 2: измеряемая величина", [](const TDevice &d) { return Named(kQuantities, d.Jcal1); }},
    {"TpH1", "Канал 2: нижний предел", [](const TDevice &d) { return FormatReal(d.TpH1); }},
    {"TpB1", "Канал 2: верхний предел", [](const TDevice &d) { return FormatReal(d.TpB1); }},
    {"J1min", "Выход 1: Jmin", [](const TDevice &d) { return FormatReal(d.J1min); }},
    {"J1max", "Выход 1: Jmax", [](const TDevice &d) { return FormatReal(d.J1max); }},
    {"J2min", "Выход 2: Jmin", [](const TDevice &d) { return FormatReal(d.J2min); }},
    {"J2max", "Выход 2: Jmax", [](const TDevice &d) { return FormatReal(d.J2max); }},
    {"PressureSourceFlag", "Давление: способ получения",
     [](const TDevice &d) { return std::string(d.PressureSourceFlag >= kPressureKeyed ? "Клавиатура" : "Измерение"); }},
    {"PH", "Давление газа, МПа", [](const TDevice &d) { return FormatReal(d.PH / 1000); }},
    {"Phigh", "Верхний предел измерения давления", [](const TDevice &d) { return FormatReal(d.Phigh); }},
    {"Plow", "Нижний предел измерения давления", [](const TDevice &d) { return FormatReal(d.Plow); }},
    {"Gamma", "Gamma", [](const TDevice &d) { return FormatReal(d.Gamma); }},
    {"CountOfAU", "Число аппаратных усреднений", [](const TDevice &d) { return d.CountOfAU; }},
    {"LCDmode", "Режим дисплея прибора", [](const TDevice &d) { return Named(kDisplayModes, d.LCDmode); }},
}};

// The settings the write cycle sends, compared as the transmitter keeps them: reals as
// singles, the averaging count as a number.
bool SameSingle(double a, double b) { return static_cast<float>(a) == static_cast<float>(b); }
// When both texts parse as integers they are compared as numbers; otherwise the texts must match
// exactly.
bool SameCount(const std::string &a, const std::string &b) {
    std::int32_t x = 0, y = 0;
    return ParseInt(a, x) && ParseInt(b, y) ? x == y : a == b;
}

}  // namespace

// Fields are compared by their saved text, so two snapshots that would save identically are equal.
// Present takes no part in the comparison.
bool SettingsSnapshot::operator==(const SettingsSnapshot &other) const {
    if (takenAt != other.takenAt) return false;
    for (const KeptField &field : KeptFields())
        if (field.text(device) != field.text(other.device)) return false;
    return true;
}

// One row is always made per compared setting, even with no snapshots. A row differs only when
// both snapshots exist and their shown texts differ.
std::vector<SettingRow> CompareSettings(const std::optional<SettingsSnapshot> &found,
                                        const std::optional<SettingsSnapshot> &left) {
    std::vector<SettingRow> rows;
    for (const ComparedSetting &setting : kCompared) {
        SettingRow row{.key = std::string(setting.key), .label = std::string(setting.label)};
        if (found) row.found = setting.shown(found->device);
        if (left) row.left = setting.shown(left->device);
        row.differs = found && left && row.found != row.left;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> WriteMismatches(const TDevice &written, const TDevice &readBack) {
    struct Check {
        std::string_view label;
        bool same;
        std::string wrote, read;
    };
    // Reals are compared as singles, and the written value is shown rounded to a single, so the
    // message shows what the transmitter could actually hold.
    const auto real = [](std::string_view label, double a, double b) {
        return Check{label, SameSingle(a, b), FormatReal(static_cast<float>(a)), FormatReal(b)};
    };
    const auto number = [](std::string_view label, int a, int b) {
        return Check{label, a == b, FormatReal(a), FormatReal(b)};
    };
    // The flags are reduced to keyed or measured, so two different flag values at or above
    // kPressureKeyed count as the same.
    const bool keyedWritten = written.PressureSourceFlag >= kPressureKeyed;
    const bool keyedRead = readBack.PressureSourceFlag >= kPressureKeyed;
    const std::array<Check, 11> checks = {{
        real("Давление газа", written.PH, readBack.PH),
        {"Число аппаратных усреднений", SameCount(written.CountOfAU, readBack.CountOfAU), written.CountOfAU,
         readBack.CountOfAU},
        real("Верхний предел измерения давления", written.Phigh, readBack.Phigh),
        real("Нижний предел измерения давления", written.Plow, readBack.Plow),
        real("Канал 1: нижний предел", written.TpH, readBack.TpH),
        real("Канал 2: нижний предел", written.TpH1, readBack.TpH1),
        real("Канал 1: верхний предел", written.TpB, readBack.TpB),
        real("Канал 2: верхний предел", written.TpB1, readBack.TpB1),
        {"Давление: способ получения", keyedWritten == keyedRead, keyedWritten ? "Клавиатура" : "Измерение",
         keyedRead ? "Клавиатура" : "Измерение"},
        number("Канал 1: измеряемая величина", written.Jcal, readBack.Jcal),
        number("Канал 2: измеряемая величина", written.Jcal1, readBack.Jcal1),
    }};
    // Messages follow the order of checks, with the display mode always last.
    std::vector<std::string> mismatches;
    for (const Check &check : checks)
        if (!check.same)
            mismatches.push_back(std::string(check.label) + ": записано " + check.wrote + ", прибор хранит " + check.read);
    if (written.LCDmode != readBack.LCDmode)
        mismatches.push_back("Режим дисплея прибора: записано " + Named(kDisplayModes, written.LCDmode) +
                             ", прибор хранит " + Named(kDisplayModes, readBack.LCDmode));
    return mismatches;
}

// The serial and sensor numbers alone identify a transmitter; address, rate and settings play no
// part.
bool SameTransmitter(const TDevice &a, const TDevice &b) { return a.ZNum == b.ZNum && a.Nsensor == b.Nsensor; }

// The snapshot is copied out under the lock, so the caller keeps a stable value while other
// threads change the record.
std::optional<SettingsSnapshot> CommissioningRecord::AsFound() const {
    std::lock_guard lock(mutex_);
    return asFound_;
}

std::optional<SettingsSnapshot> CommissioningRecord::AsLeft() const {
    std::lock_guard lock(mutex_);
    return asLeft_;
}

bool CommissioningRecord::LeftVerified() const {
    std::lock_guard lock(mutex_);
    return leftVerified_;
}

// Only the first read of a transmitter becomes its as-found snapshot, and later reads of the same
// transmitter return false. A read of another transmitter replaces it and drops the as-left
// snapshot and its verification.
bool CommissioningRecord::NoteSettingsRead(const TDevice &device, const std::string &takenAt) {
    std::lock_guard lock(mutex_);
    if (asFound_ && SameTransmitter(asFound_->device, device)) return false;
    asFound_ = SettingsSnapshot{takenAt, KeptPart(device)};
    asLeft_.reset();
    leftVerified_ = false;
    return true;
}

bool CommissioningRecord::HasAsFoundOf(const TDevice &device) const {
    std::lock_guard lock(mutex_);
    return asFound_ && SameTransmitter(asFound_->device, device);
}

// This does not check that the device matches the as-found snapshot; it replaces any earlier
// as-left snapshot.
void CommissioningRecord::SetAsLeft(const TDevice &device, const std::string &takenAt, bool verified) {
    std::lock_guard lock(mutex_);
    asLeft_ = SettingsSnapshot{takenAt, KeptPart(device)};
    leftVerified_ = verified;
}

void CommissioningRecord::Clear() {
    std::lock_guard lock(mutex_);
    asFound_.reset();
    asLeft_.reset();
    leftVerified_ = false;
}

// Only snapshots that exist are written. Verified is written only with the as-left snapshot, as
// "-1" or "0".
void CommissioningRecord::Save(IniFile &file) const {
    std::lock_guard lock(mutex_);
    const auto write = [&](std::string_view section, const SettingsSnapshot &snapshot) {
        file.WriteString(section, kTakenAtKey, snapshot.takenAt);
        for (const KeptField &field : KeptFields()) file.WriteString(section, field.key, field.text(snapshot.device));
    };
    if (asFound_) write(kAsFoundSection, *asFound_);
    if (asLeft_) {
        write(kAsLeftSection, *asLeft_);
        file.WriteString(kAsLeftSection, kVerifiedKey, leftVerified_ ? "-1" : "0");
    }
}

// Each section is read on its own. A missing section gives no snapshot; a damaged one is dropped
// whole, and only the first damaged section is named in the returned text.
std::string CommissioningRecord::Load(const IniFile &file) {
    std::string problem;
    const auto read = [&](std::string_view section) -> std::optional<SettingsSnapshot> {
        if (!file.HasSection(section)) return std::nullopt;
        SettingsSnapshot snapshot;
        snapshot.takenAt = file.ReadString(section, kTakenAtKey, "");
        // Present is not saved, so every snapshot loaded from a project counts as present.
        snapshot.device.Present = true;
        bool usable = !HasControlCharacter(snapshot.takenAt);
        for (const KeptField &field : KeptFields()) {
            // The default's own text serves as the fallback, so a missing key parses back to the
            // default value instead of failing the section.
            const std::string missing = field.text(snapshot.device);  // a missing key keeps the default
            if (!field.parse(snapshot.device, file.ReadString(section, field.key, missing))) usable = false;
        }
        if (usable) return snapshot;
        if (problem.empty()) problem = "Раздел [" + std::string(section) + "] проекта повреждён и не загружен.";
        return std::nullopt;
    };
    std::optional<SettingsSnapshot> found = read(kAsFoundSection);
    std::optional<SettingsSnapshot> left = read(kAsLeftSection);
    bool verified = false;
    // An unreadable Verified value counts as unverified, and Verified is read only when the
    // as-left section loaded.
    if (left && !ParseBool(file.ReadString(kAsLeftSection, kVerifiedKey, "0"), verified)) verified = false;
    // Parsing happens before the lock. Both snapshots are then replaced, even by empty ones, so a
    // project without these sections clears the record.
    std::lock_guard lock(mutex_);
    asFound_ = std::move(found);
    asLeft_ = std::move(left);
    leftVerified_ = asLeft_ && verified;
    return problem;
}

}  // namespace vilo
