// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/Files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <limits>
#include <system_error>
#include <type_traits>
#include <variant>

#include "comm/devlink_layer.h"
#include "project/Cp1251.h"
#include "project/IniFile.h"
#include "project/NumberText.h"

namespace vilo {
namespace {

constexpr std::string_view kDeviceSection = "Device1";
constexpr std::string_view kMqttSection = "MQTT";
// The window's values a project keeps, by section and key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kWindowKeys = {{
    {"Tab3", "GetPressureIndex"}, {"Tab3", "Msg"}, {"Tab3", "JIndex"}, {"Tab3", "Gamma"}, {"ActiveTab", "At"},
}};
// Put between the two parts of a message shown by the screen.
constexpr char kCR = '\r';

// One entry of section "Device1": its key, the text read when it is missing, the field of the
// record it keeps and, for texts, the field's width. The field's type gives the value's form:
// text, integer (stored into the field's width), boolean ("-1"/"0") or real.
struct DeviceKey {
    using Field = std::variant<std::string TDevice::*, std::int32_t TDevice::*, std::uint16_t TDevice::*,
                               std::uint8_t TDevice::*, bool TDevice::*, double TDevice::*>;
    std::string_view name;
    std::string_view fallback;
    Field field;
    std::size_t width = 0;  // 0: not cut
};

// The keys in the order they are written and read.
const std::array<DeviceKey, 20> &DeviceKeys() {
    // Built once, on the first call. A key with a width is cut to that many characters when
    // loaded. The fallback is the text used when the key is missing from the file.
    static const std::array<DeviceKey, 20> keys = {{
        {"ParentPort", "COM1", &TDevice::ParentPort},
        {"Address", "0", &TDevice::Address, kAddressWidth},
        {"Baudrate", "9600", &TDevice::Baudrate},
        {"Present", "0", &TDevice::Present},
        {"ActiveDevice", "0", &TDevice::ActiveDevice},
        {"EnableDevice", "0", &TDevice::EnableDevice},
        {"CountOfAU", "0", &TDevice::CountOfAU, kCountOfAUWidth},
        {"LCDmode", "0", &TDevice::LCDmode},
        {"ZNum", "0", &TDevice::ZNum, kZNumWidth},
        {"Nsensor", "0", &TDevice::Nsensor},
        {"Inf", "", &TDevice::Inf, kInfWidth},
        {"TpH", "0", &TDevice::TpH},
        {"TpH1", "0", &TDevice::TpH1},
        {"TpB", "0", &TDevice::TpB},
        {"TpB1", "0", &TDevice::TpB1},
        {"PH", "0", &TDevice::PH},
        {"Phigh", "0", &TDevice::Phigh},
        {"Plow", "0", &TDevice::Plow},
        {"Jcal", "0", &TDevice::Jcal},
        {"Jcal1", "0", &TDevice::Jcal1},
    }};
    return keys;
}

// The plain type of the member a field pointer names. For example, std::uint16_t TDevice::* gives
// std::uint16_t, so the visitors can branch on it.
template <typename Field>
using FieldType = std::remove_cvref_t<decltype(std::declval<TDevice &>().*std::declval<Field>())>;

// Texts are written as they are and booleans as "-1" or "0". Integers and reals alike go through
// FormatReal. No width cut is applied when saving.
std::string FieldText(const TDevice &device, const DeviceKey &key) {
    return std::visit(
        [&](auto field) -> std::string {
            using T = FieldType<decltype(field)>;
            const T &value = device.*field;
            if constexpr (std::is_same_v<T, std::string>)
                return value;
            else if constexpr (std::is_same_v<T, bool>)
                return value ? "-1" : "0";
            else
                return FormatReal(static_cast<double>(value));
        },
        key.field);
}

std::string NotValid(std::string_view text, std::string_view form) {
    return "'" + std::string(text) + "' is not a valid " + std::string(form) + " value";
}

// The message that refuses a value of a project, naming its key and the file.
std::string RefusedValue(std::string_view key, std::string_view text, const std::string &path, std::string_view why) {
    // Names the key and the project path, with the value quoted by QuotedValue and the reason
    // appended.
    return "Ошибка в проекте " + path + ": значение ключа " + std::string(key) + " " + QuotedValue(text) + " " +
           std::string(why) + ".";
}

// A text that a project may hold: one that comes back from the file as it went in, and that
// can never put a control character on the line.
std::string TextProblem(std::string_view key, const std::string &text, const std::string &path) {
    // Control characters are checked first. Then the text must come back unchanged through
    // Windows-1251. An empty result means the text may be kept.
    if (HasControlCharacter(text)) return RefusedValue(key, text, path, "содержит управляющий символ");
    if (!FitsCp1251(text)) return RefusedValue(key, text, path, "содержит символ, которого нет в кодировке Windows-1251");
    return {};
}

// Converts the text of a key and stores it into its field. False with the message when the
// text is not of the key's form (the conversion error) or its value does not fit the field (a
// number beyond the field's range, a real that is no single); the field then keeps its value.
bool StoreField(DeviceRecord &device, const DeviceKey &key, const std::string &text, const std::string &path,
                std::string &failure) {
    // Text fields are cut to their width in characters and lose trailing blanks. With width 4,
    // "123 45" becomes "123 " and then "123". Booleans and reals must parse, and reals must also
    // fit a single. Integers are parsed as int32 and checked against the field type: "70000" for a
    // uint16_t field is refused as not from 0 to 65535. The record is updated only on success.
    return std::visit(
        [&](auto field) {
            using T = FieldType<decltype(field)>;
            T value{};
            if constexpr (std::is_same_v<T, std::string>) {
                // A text cut to its field ends without a blank, as the file gives it back.
                value = key.width == 0 ? text : Utf8Left(text, key.width);
                while (!value.empty() && value.back() == ' ') value.pop_back();
            } else if constexpr (std::is_same_v<T, bool>) {
                // The comma operator sets the message and returns false.
                if (!ParseBool(text, value)) return failure = NotValid(text, "boolean"), false;
            } else if constexpr (std::is_same_v<T, double>) {
                if (!ParseReal(text, value)) return failure = NotValid(text, "floating point"), false;
                if (!FitsSingle(value))
                    return failure = RefusedValue(key.name, text, path, "не число одинарной точности"), false;
            } else {
                std::int32_t number = 0;
                if (!ParseInt(text, number)) return failure = NotValid(text, "integer"), false;
                using Limits = std::numeric_limits<T>;
                // Both bounds are widened to int64 so negative numbers and unsigned limits compare
                // as signed values.
                if (number < static_cast<std::int64_t>(Limits::min()) || number > static_cast<std::int64_t>(Limits::max()))
                    return failure = RefusedValue(key.name, text, path,
                                                  "не число от " + FormatReal(static_cast<double>(Limits::min())) +
                                                      " до " + FormatReal(static_cast<double>(Limits::max()))),
                           false;
                value = static_cast<T>(number);
            }
            device.Update([&](TDevice &d) { d.*field = std::move(value); });
            return true;
        },
        key.field);
}

// An item of a list of the given length; a hand-edited file may name one beyond its ends.
int Item(std::int32_t index, int count) { return std::clamp(index, 0, count - 1); }

// Compares the error with std::errc conditions through the generic category. Any other code is
// reported by its number.
std::string Reason(const std::error_code &error) {
    using std::errc;
    if (error == errc::no_space_on_device) return "на диске нет места";
    if (error == errc::permission_denied || error == errc::operation_not_permitted) return "нет доступа";
    if (error == errc::read_only_file_system) return "диск доступен только для чтения";
    if (error == errc::no_such_file_or_directory || error == errc::not_a_directory) return "нет такой папки";
    if (error == errc::is_a_directory) return "на этом месте папка";
    if (error == errc::file_too_large) return "файл слишком велик";
    if (error == errc::filename_too_long) return "слишком длинное имя";
    if (error == errc::invalid_argument) return "это не обычный файл";
    return "ошибка ввода-вывода, код " + FormatReal(error.value());
}

std::string ReadFailure(const std::string &path, const std::error_code &error) {
    return "Ошибка чтения файла " + path + " (" + Reason(error) + ").";
}

std::string WriteFailure(const std::string &path, const std::error_code &error) {
    return "Ошибка записи файла " + path + " (" + Reason(error) + ").";
}

// Pads with zeros on the left up to the digit count; a longer text is left whole. For example, 7
// with 2 digits gives "07".
std::string Padded(int number, std::size_t digits) {
    std::string text = FormatReal(number);
    if (text.size() < digits) text.insert(0, digits - text.size(), '0');
    return text;
}

// A value that is sent must be a byte number from 0 to 255, and this is checked first. Any value
// with a control character is refused. An empty result means the value is acceptable.
std::string MapValueProblem(std::string_view section, std::string_view key, const std::string &value,
                            const std::string &path, bool sent) {
    const std::string where = "Ошибка в файле карты памяти " + path + ": ключ " + std::string(key) + " раздела [" +
                              std::string(section) + "] задан значением " + QuotedValue(value);
    if (sent && !IsByteNumber(value)) return where + ", а не номером от 0 до 255.";
    if (HasControlCharacter(value)) return where + " с управляющим символом.";
    return {};
}

// The first value of the map that the program may not take, as the message that refuses it.
std::string MapProblem(const MemoryMap &map, const std::string &path) {
    // Every Cmd1Parameters key counts as sent. Map keys count as sent only when listed in
    // kSentCellKeys. The first problem found is returned.
    for (const auto &[key, fallback] : kCmd1Keys)
        if (auto problem = MapValueProblem("Cmd1Parameters", key, map.Parameter(key), path, true); !problem.empty())
            return problem;
    for (const auto key : kMapKeys) {
        const bool sent = std::find(kSentCellKeys.begin(), kSentCellKeys.end(), key) != kSentCellKeys.end();
        if (auto problem = MapValueProblem("Map", key, map.Cell(key), path, sent); !problem.empty()) return problem;
    }
    return {};
}

}  // namespace

LocalDateTime LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r converts to local time. tm_year counts from 1900 and tm_mon from 0, hence the
    // two corrections below.
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

std::string DateTimeText(const LocalDateTime &m) {
    // Gives day.month.year hour:minute:second, each part zero-padded, with a four-digit year:
    // second 9 shows as "09".
    return Padded(m.Day, 2) + "." + Padded(m.Month, 2) + "." + Padded(m.Year, 4) + " " + Padded(m.Hour, 2) + ":" +
           Padded(m.Minute, 2) + ":" + Padded(m.Second, 2);
}

MapLoad LoadMemoryMap(std::string_view programDir, std::string_view relativeName, MemoryMap &map) {
    std::string name(relativeName);
    // Backslashes become slashes so that a relative name written with Windows separators still
    // resolves.
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::string path = InProgramDir(programDir, name);
    IniFile file;
    std::error_code error;
    // A missing or unreadable file returns an empty MapLoad and leaves the map untouched.
    if (!FileExists(path) || !LoadIniFile(path, file, error)) return {};

    MemoryMap loaded;
    for (const auto &[key, fallback] : kCmd1Keys)
        loaded.Cmd1Parameters[std::string(key)] = Utf8Left(file.ReadString("Cmd1Parameters", key, fallback), kMapValueWidth);
    for (const auto key : kMapKeys)
        loaded.Map[std::string(key)] = Utf8Left(file.ReadString("Map", key, "0"), kMapValueWidth);
    // Values are first cut to kMapValueWidth characters, and missing Map keys read "0". The map is
    // replaced only when no value is refused, so a refused file keeps the previous map.
    if (std::string problem = MapProblem(loaded, path); !problem.empty()) return {MapLoad::Result::Refused, problem};
    map = std::move(loaded);
    return {MapLoad::Result::Loaded, {}};
}

namespace {

bool WriteProject(const std::string &path, const TDevice &device, const ProjectWindowValues &window,
                  const CommissioningRecord *commissioning, Screen &screen, const LocalDateTime &savedAt) {
    // A refusal to overwrite returns false without a message.
    if (FileExists(path) && !screen.Ask("Файл " + path + " уже существует!?" + kCR + "         Переписать его?"))
        return false;

    // The whole file is built in memory and saved once at the end.
    IniFile file;
    file.WriteString("Date_Time", "DateTime", DateTimeText(savedAt));
    for (const DeviceKey &key : DeviceKeys()) file.WriteString(kDeviceSection, key.name, FieldText(device, key));
    file.WriteString("Tab3", "GetPressureIndex", FormatReal(window.PressureSource));
    file.WriteString("Tab3", "Msg", window.StatusText);
    file.WriteString("Tab3", "JIndex", FormatReal(window.OutputSignal));
    file.WriteString("Tab3", "Gamma", window.GammaText);
    file.WriteString("ActiveTab", "At", "0");
    // Only a project that publishes (or did) has the section, so an older one saves as it was.
    if (window.Mqtt != MqttSetting{}) {
        file.WriteString(kMqttSection, "Publish", window.Mqtt.Publish ? "-1" : "0");
        file.WriteString(kMqttSection, "Url", window.Mqtt.Url);
        file.WriteString(kMqttSection, "Credentials", window.Mqtt.Credentials);
    }
    // Absent for the overloads without a commissioning record. Save writes only the sections of
    // records it holds.
    if (commissioning) commissioning->Save(file);

    std::error_code error;
    if (!SaveIniFile(path, file, error)) {
        screen.ShowError(WriteFailure(path, error) + kCR + "Проект не сохранён.");
        return false;
    }
    return true;
}

// Stops at the first problem, and what was taken before it stays in effect. The order of checks
// is: the file exists, it loads, and it has [Device1]. A file that loads but lacks [Device1]
// changes nothing.
ProjectLoad ReadProject(const std::string &path, DeviceRecord &device, ConfigTab &configTab, Screen &screen,
                        ProjectState &project, CommissioningRecord *commissioning) {
    if (!FileExists(path)) {
        screen.Warn("Файла " + path + " не существует!?");
        return ProjectLoad::Missing;
    }
    IniFile file;
    std::error_code error;
    if (!LoadIniFile(path, file, error)) {
        screen.ShowError(ReadFailure(path, error));
        return ProjectLoad::Stopped;
    }

    if (!file.HasSection(kDeviceSection)) {
        screen.ShowError("Файл " + path + " не является проектом: в нём нет раздела [Device1].");
        return ProjectLoad::Stopped;
    }

    // The record is reset before any key is read. A load stopped at a key leaves the reset record
    // with the keys before it.
    ResetDevice(device, screen);
    std::string failure;
    for (const DeviceKey &key : DeviceKeys()) {
        const std::string text = file.ReadString(kDeviceSection, key.name, key.fallback);
        failure = TextProblem(key.name, text, path);
        if (!failure.empty() || !StoreField(device, key, text, path, failure)) {
            screen.ShowError(failure);
            return ProjectLoad::Stopped;
        }
    }

    // The window's values, each taking effect as it is read. The window shows them all at
    // once; a value that does not convert stops the load with what came before it shown.
    ProjectWindowValues window;
    std::int32_t index = 0;
    // All five window texts are checked before any of them takes effect.
    for (const auto &[section, key] : kWindowKeys) {
        if (std::string problem = TextProblem(key, file.ReadString(section, key, ""), path); !problem.empty()) {
            screen.ShowError(problem);
            return ProjectLoad::Stopped;
        }
    }
    const std::string pressureSource = file.ReadString("Tab3", "GetPressureIndex", "0");
    if (!ParseInt(pressureSource, index)) {
        screen.ShowError(NotValid(pressureSource, "integer"));
        return ProjectLoad::Stopped;
    }
    // Out-of-range indexes are clamped. For example, 5 with two items gives 1, and -3 gives 0.
    window.PressureSource = Item(index, 2);
    // Runs even for an unchanged item, so the edits and the flag follow the loaded project. The
    // project-changed mark it sets is cleared at the end.
    configTab.PressureSourceSelected(window.PressureSource);  // also when it was selected already

    window.StatusText = file.ReadString("Tab3", "Msg", "");
    // The status text is shown before the error, so a stop after reading it still shows Msg.
    const auto stopAt = [&](const std::string &text) {
        screen.ShowStatus(window.StatusText);
        screen.ShowError(NotValid(text, "integer"));
        return ProjectLoad::Stopped;
    };
    const std::string outputSignal = file.ReadString("Tab3", "JIndex", "0");
    if (!ParseInt(outputSignal, index)) return stopAt(outputSignal);
    window.OutputSignal = Item(index, 3);
    window.GammaText = file.ReadString("Tab3", "Gamma", "1.61");
    const std::string activePage = file.ReadString("ActiveTab", "At", "0");
    if (!ParseInt(activePage, index)) return stopAt(activePage);
    window.ActivePage = Item(index, 3);
    // Only the exact text "-1" turns publishing on; any other text turns it off without an error.
    window.Mqtt.Publish = file.ReadString(kMqttSection, "Publish", "0") == "-1";
    window.Mqtt.Url = file.ReadString(kMqttSection, "Url", "");
    window.Mqtt.Credentials = file.ReadString(kMqttSection, "Credentials", "");
    configTab.ApplyLoaded(window);
    // A refused commissioning section is reported but does not stop the load.
    if (commissioning)
        if (const std::string problem = commissioning->Load(file); !problem.empty()) screen.AddErrorLine(problem);

    // Without a device the first page comes forward again, and the fill puts the record's own
    // gamma and pressure source into the page.
    ShowFoundDevice(device.Get(), screen);
    // The fill brings the page to the record and may mark the project changed through its rules.
    // Marking it unchanged must therefore come last.
    configTab.Fill();
    project.MarkProjectUnchanged();
    return ProjectLoad::Loaded;
}

}  // namespace

// These overloads differ only in whether a commissioning record is saved or loaded. They pass its
// address or null.
bool SaveProject(const std::string &path, const TDevice &device, const ProjectWindowValues &window, Screen &screen,
                 const LocalDateTime &savedAt) {
    return WriteProject(path, device, window, nullptr, screen, savedAt);
}

bool SaveProject(const std::string &path, const TDevice &device, const ProjectWindowValues &window,
                 const CommissioningRecord &commissioning, Screen &screen, const LocalDateTime &savedAt) {
    return WriteProject(path, device, window, &commissioning, screen, savedAt);
}

ProjectLoad LoadProject(const std::string &path, DeviceRecord &device, ConfigTab &configTab, Screen &screen,
                        ProjectState &project) {
    return ReadProject(path, device, configTab, screen, project, nullptr);
}

ProjectLoad LoadProject(const std::string &path, DeviceRecord &device, ConfigTab &configTab, Screen &screen,
                        ProjectState &project, CommissioningRecord &commissioning) {
    return ReadProject(path, device, configTab, screen, project, &commissioning);
}

bool WritePropFile(std::string_view programDir, const std::string &projectPath, Screen &screen,
                   const LocalDateTime &writtenAt) {
    const std::string path = InProgramDir(programDir, kPropFile);
    IniFile file;
    std::error_code error;
    // An existing file is loaded first so its other sections survive the rewrite. Only Date_Time
    // and DefFile are set.
    if (FileExists(path) && !LoadIniFile(path, file, error)) {
        screen.ShowError(ReadFailure(path, error));  // rewriting it would lose what it holds
        return false;
    }
    file.WriteString("Date_Time", "DateTime", DateTimeText(writtenAt));
    file.WriteString("DefFile", "Name", projectPath);
    if (!SaveIniFile(path, file, error)) {
        screen.ShowError(WriteFailure(path, error));
        return false;
    }
    return true;
}

std::string ReadPropFile(std::string_view programDir) {
    const std::string fallback = InProgramDir(programDir, kDefaultProject);
    const std::string path = InProgramDir(programDir, kPropFile);
    IniFile file;
    std::error_code error;
    if (!FileExists(path) || !LoadIniFile(path, file, error)) return fallback;
    const std::string remembered = file.ReadString("DefFile", "Name", fallback);
    const bool windowsPath = remembered.find('\\') != std::string::npos;
    // A remembered path containing a backslash is checked by its FileNamePart inside the program
    // directory, yet it is returned as remembered. If the file is not found, the default project
    // in the program directory is returned.
    const bool exists = FileExists(windowsPath ? InProgramDir(programDir, FileNamePart(remembered)) : remembered);
    return exists ? remembered : fallback;
}

}  // namespace vilo
