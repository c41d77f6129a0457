// SPDX-License-Identifier: GPL-3.0-or-later
// Asking who answers at a bus address and baud rate on an open port, and finding where a
// transmitter answers after its address and rate were changed: what makes the address change
// a checked one (nothing written over another transmitter, no success without an answer at
// the new setting).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devlink.h"

namespace vilo {

// A bus address (decimal text) and a baud rate.
struct LinkSetting {
    std::string address;
    int baudRate = 0;
    bool operator==(const LinkSetting &) const = default;
};

// "адрес 7, 19200 бод"
std::string SettingText(const LinkSetting &setting);

// What came back from an identification request.
enum class Answering {
    Nobody,      // nothing within the timeout
    Somebody,    // an answer, whole or spoilt, from some device
    PortFailed,  // the port could not be switched, written or read: nothing is known
};
struct ProbeResult {
    Answering who = Answering::Nobody;
    std::int32_t code = EX_OK;  // the library's code of the request
    std::string payload;        // the identification, when it came whole
    // The answer is a transmitter of this family ("18" or "34").
    bool Transmitter() const;
};

// Sends the identification to the address with the open port switched to the rate, then puts
// the port back at portRate and restoreTimeoutMs (the library sets the type's own timeout for
// the request). The other requests of an operation go on as before.
ProbeResult AskAt(EX_HANDLE handle, const LinkSetting &at, int portRate, int restoreTimeoutMs);

// Where a transmitter answers after a change from one setting to another: the new setting is
// asked first, then the new address at the old rate, the old address at the new rate, and the
// old setting, each once; the first that a transmitter of this family answers. Nothing when
// none does. A port failure ends the search and is given back in failure.
std::optional<LinkSetting> LocateTransmitter(EX_HANDLE handle, const LinkSetting &from, const LinkSetting &to,
                                             int portRate, int restoreTimeoutMs, std::int32_t &failure);

// ---- What the user is told
// The refusal: another device answers at the new setting.
std::string SettingTakenWarning(const LinkSetting &to, const ProbeResult &probe);
// The change was not written because the check could not be made.
std::string CheckFailedLine(const LinkSetting &to, std::int32_t code, const std::string &port);
// "Прибор отвечает по адресу 7 на скорости 19200 бод."
std::string AnswersAtText(const LinkSetting &at);
// The transmitter does not answer at its new setting: where it answers instead, or that it
// answers at none of them.
std::string NotAtNewSettingLine(const LinkSetting &from, const LinkSetting &to,
                                const std::optional<LinkSetting> &found);
// The port failed while the transmitter was looked for: where it is is not known.
std::string SearchBrokenOffLine(const LinkSetting &to);

}  // namespace vilo
