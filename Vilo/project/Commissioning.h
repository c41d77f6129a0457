// SPDX-License-Identifier: GPL-3.0-or-later
// As found and as left: the transmitter's settings as the engineer found them on arrival and
// as the program left them after writing, kept with the project, and their comparison row by
// row. The record is shared by the operations (which fill it) and the front ends (which show
// and save it): every access takes its lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "comm/Devices.h"
#include "project/IniFile.h"

namespace vilo {

// The project's sections of the two records.
inline constexpr std::string_view kAsFoundSection = "AsFound";
inline constexpr std::string_view kAsLeftSection = "AsLeft";

// The transmitter's settings and identity at one moment.
struct SettingsSnapshot {
    std::string takenAt;  // "13.12.2026 14:05:09", local time
    TDevice device;       // link, identity and settings; nothing else of the record is kept
    bool operator==(const SettingsSnapshot &other) const;
};

// One setting in both records, as the report shows it.
struct SettingRow {
    std::string key;    // the project key
    std::string label;  // in words, as the configuration page names it
    std::string found;  // as found; empty when there is no such record
    std::string left;   // as left; empty when there is no such record
    bool differs = false;  // both records hold it and its texts differ
    bool operator==(const SettingRow &) const = default;
};

// Every compared setting, in the order the report lists them.
std::vector<SettingRow> CompareSettings(const std::optional<SettingsSnapshot> &found,
                                        const std::optional<SettingsSnapshot> &left);

// The settings of the write plan whose value read back differs from the one written: one
// text per setting, naming it with both values. Empty when they all agree.
std::vector<std::string> WriteMismatches(const TDevice &written, const TDevice &readBack);

// Whether two records are of the same transmitter: the same serial and sensor numbers.
bool SameTransmitter(const TDevice &a, const TDevice &b);

class CommissioningRecord {
public:
    std::optional<SettingsSnapshot> AsFound() const;
    std::optional<SettingsSnapshot> AsLeft() const;
    // The settings read back after the last write agreed with the ones written.
    bool LeftVerified() const;

    // After a settings read: the first read of a transmitter (none recorded, or another
    // transmitter than the one recorded) is taken as found; as left is dropped with it. True
    // when it was taken.
    bool NoteSettingsRead(const TDevice &device, const std::string &takenAt);
    // Whether an as-found record of this transmitter is kept: a write is then read back.
    bool HasAsFoundOf(const TDevice &device) const;
    void SetAsLeft(const TDevice &device, const std::string &takenAt, bool verified);
    // Both records dropped: the next read starts anew.
    void Clear();

    // The project's sections: written only for the records held, so that a project without
    // them saves as it loaded.
    void Save(IniFile &file) const;
    // Replaces both records with the project's. A section whose value is of the wrong form is
    // not taken: the problem in words (empty when all was taken).
    std::string Load(const IniFile &file);

private:
    mutable std::mutex mutex_;
    std::optional<SettingsSnapshot> asFound_;
    std::optional<SettingsSnapshot> asLeft_;
    bool leftVerified_ = false;
};

}  // namespace vilo
