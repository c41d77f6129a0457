// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/LinkProbe.h"

#include <algorithm>
#include <array>

#include "comm/devlink_layer.h"
#include "project/NumberText.h"

namespace vilo {
namespace {

// The library's type of the transmitters of this family, and their answers to identification.
constexpr std::uint32_t kTransmitterType = 1;
// The identification payload must equal one of these texts exactly for Transmitter() to accept it;
// nothing is trimmed or parsed first.
constexpr std::array<std::string_view, 2> kFamilyAnswers = {"18", "34"};

// Codes that say an answer came, though it may not have been read whole: its structure,
// checksum, address or payload was wrong, or the device reported an error.
bool AnswerCame(std::int32_t code) {
    // The switch lists the error codes that still mean bytes came back. Any code not above
    // kDeviceErrorBase also counts as an answer. Every other code means nothing is known about the
    // bus.
    switch (code) {
    case EX_OK:
    case EX_ERR_LENGTH:
    case EX_ERR_STRUCTURE:
    case EX_ERR_CHECKSUM:
    case EX_ERR_ADDRESS:
    case EX_ERR_PAYLOAD:
    case EX_ERR_DEVICE: return true;
    default: return code <= kDeviceErrorBase;
    }
}

std::string RateText(int baudRate) { return FormatReal(baudRate); }

}  // namespace

std::string SettingText(const LinkSetting &setting) {
    return "адрес " + setting.address + ", " + RateText(setting.baudRate) + " бод";
}

// The answer counts only when it came whole (EX_OK) from some device and its payload is one of the
// family answers. A spoilt answer, or a whole one with another payload, is some other device.
bool ProbeResult::Transmitter() const {
    return who == Answering::Somebody && code == EX_OK &&
           std::find(kFamilyAnswers.begin(), kFamilyAnswers.end(), payload) != kFamilyAnswers.end();
}

ProbeResult AskAt(EX_HANDLE handle, const LinkSetting &at, int portRate, int restoreTimeoutMs) {
    std::int32_t number = -1;
    // An address that is not a decimal byte is refused before the port is touched, so the rate and
    // timeout restore below is skipped too.
    if (!IsByteNumber(at.address) || !ParseInt(at.address, number)) return {Answering::PortFailed, EX_ERR_BAD_ARGUMENT, {}};
    ProbeResult result;
    // If the rate cannot be switched, the exchange is skipped, but the restore below still runs so
    // the port is not left half switched.
    if (const std::int32_t rc = EX_SetBaudRate(handle, static_cast<std::uint32_t>(at.baudRate)); rc != EX_OK) {
        result = {Answering::PortFailed, rc, {}};
    } else {
        std::array<char, kPayloadSize> buffer{};
        char *data = buffer.data();
        const std::int32_t rc2 = EX_Exchange(handle, kTransmitterType, static_cast<std::uint32_t>(number), kCmdIdentify, &data);
        // Forcing the last byte to zero keeps the payload terminated even when the library filled
        // the whole buffer, so reading it below stays inside the array.
        buffer.back() = '\0';
        result.code = rc2;
        // A read timeout means nobody is at that setting. A code that AnswerCame accepts means
        // some device answered, spoilt or not. Any other code is a port failure.
        result.who = rc2 == EX_ERR_READ_TIMEOUT ? Answering::Nobody
                     : AnswerCame(rc2)         ? Answering::Somebody
                                               : Answering::PortFailed;
        // The payload is kept only for a whole answer; a spoilt one leaves it empty.
        if (rc2 == EX_OK) result.payload = buffer.data();
    }
    // Back to the operation's own rate and timeout; a port that refuses them is a failed one.
    const std::int32_t back = EX_SetBaudRate(handle, static_cast<std::uint32_t>(portRate));
    const std::int32_t timeout = EX_SetTimeout(handle, static_cast<std::uint32_t>(restoreTimeoutMs));
    // A failure already recorded keeps its own code. Otherwise a refused restore turns even a
    // found transmitter into PortFailed, reporting the rate's code first and the timeout's only
    // when the rate went back.
    if (result.who != Answering::PortFailed && (back != EX_OK || timeout != EX_OK))
        result = {Answering::PortFailed, back != EX_OK ? back : timeout, {}};
    return result;
}

std::optional<LinkSetting> LocateTransmitter(EX_HANDLE handle, const LinkSetting &from, const LinkSetting &to,
                                             int portRate, int restoreTimeoutMs, std::int32_t &failure) {
    // The caller sees EX_OK both when a transmitter is found and when none answers; only a port
    // failure sets another code.
    failure = EX_OK;
    std::vector<LinkSetting> candidates;
    // Duplicates are dropped, keeping the first. For example, from address 5 at 9600 to address 7
    // at 9600, the list is 7 at 9600, then 5 at 9600: two requests instead of four.
    for (const LinkSetting &setting : {to, LinkSetting{to.address, from.baudRate}, LinkSetting{from.address, to.baudRate}, from})
        if (std::find(candidates.begin(), candidates.end(), setting) == candidates.end()) candidates.push_back(setting);
    for (const LinkSetting &setting : candidates) {
        const ProbeResult probe = AskAt(handle, setting, portRate, restoreTimeoutMs);
        // The first candidate a transmitter answers wins. Silence or another device moves on to
        // the next candidate.
        if (probe.Transmitter()) return setting;
        // A failing port ends the search, since further answers on it would say nothing.
        if (probe.who == Answering::PortFailed) {
            failure = probe.code;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string SettingTakenWarning(const LinkSetting &to, const ProbeResult &probe) {
    std::string text = "Адрес " + to.address + " на скорости " + RateText(to.baudRate) +
                       " бод уже занят: там отвечает другой прибор";
    // There are three wordings. A whole answer with a payload quotes it, a spoilt answer names its
    // code, and a whole answer with an empty payload adds nothing.
    if (probe.code == EX_OK && !probe.payload.empty()) text += " (ответ на опрос: " + QuotedValue(probe.payload) + ")";
    else if (probe.code != EX_OK) text += " (ответ искажён: " + ResultCodeText(probe.code, "").Text + ")";
    return text + ". Адрес и скорость не записаны.";
}

std::string CheckFailedLine(const LinkSetting &to, std::int32_t code, const std::string &port) {
    return "Ошибка!(" + FormatReal(code) + ") Не удалось проверить, свободен ли адрес " + to.address +
           " на скорости " + RateText(to.baudRate) + " бод: " + ResultCodeText(code, port).Text +
           ". Адрес и скорость не записаны.";
}

std::string AnswersAtText(const LinkSetting &at) {
    return "Прибор отвечает по адресу " + at.address + " на скорости " + RateText(at.baudRate) + " бод.";
}

std::string NotAtNewSettingLine(const LinkSetting &from, const LinkSetting &to,
                                const std::optional<LinkSetting> &found) {
    const std::string missing =
        "Прибор не отвечает по новому адресу " + to.address + " на скорости " + RateText(to.baudRate) + " бод";
    if (!found)
        return missing + ", и по прежним (" + SettingText(from) + ") тоже: проверьте подключение и выполните поиск прибора.";
    std::string line = missing + ". " + AnswersAtText(*found);
    // For example, from 5 at 9600 to 7 at 19200, found at 7 at 9600, the line says the address
    // changed and the rate stayed. A found setting matching no case gets no extra sentence.
    if (found->address == to.address && found->baudRate == from.baudRate && from.baudRate != to.baudRate)
        line += " Адрес сменился, скорость осталась прежней.";
    else if (*found == from)
        line += " Адрес и скорость остались прежними.";
    else if (found->address == from.address && found->baudRate == to.baudRate && from.address != to.address)
        line += " Скорость сменилась, адрес остался прежним.";
    return line;
}

std::string SearchBrokenOffLine(const LinkSetting &to) {
    return "Прибор не отвечает по новому адресу " + to.address + " на скорости " + RateText(to.baudRate) +
           " бод; где он теперь, узнать не удалось: порт отказал.";
}

}  // namespace vilo
