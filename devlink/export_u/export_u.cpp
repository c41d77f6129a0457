// SPDX-License-Identifier: LGPL-2.1-or-later
// The 32 exports and the trace hook: argument forms in, the port object and the protocol core behind them.
#include <cstring>
#include <string>
#include <string_view>

#include "ascii_u/checksum.h"
#include "ascii_u/device_table.h"
#include "ascii_u/error_texts.h"
#include "ascii_u/parcel.h"
#include "ascii_u/replace.h"
#include "com_u/ex_com.h"
#include "com_u/trace.h"
#include "devlink.h"

using namespace devlink;

namespace {

// A null pointer reads as the empty text, as the header's "text in" rule says.
std::string_view TextIn(const char *text) { return text ? std::string_view(text) : std::string_view(); }

// Copies the text with its NUL into the caller's buffer, when there is one.
void TextOut(char **buffer, std::string_view text) {
    // A null address or null buffer delivers nothing. Otherwise the buffer must hold text.size() +
    // 1 bytes, because nothing here checks its length.
    if (buffer == nullptr || *buffer == nullptr) return;
    std::memcpy(*buffer, text.data(), text.size());
    (*buffer)[text.size()] = '\0';
}

template <typename T>
void ValueOut(T *variable, T value) {
    // A null variable address is skipped, so callers may leave out any out value.
    if (variable) *variable = value;
}

// The handle is the address of the TExCOM made by EX_CreateCOM.
TExCOM *Com(EX_HANDLE handle) { return static_cast<TExCOM *>(handle); }

// Only the low bits of the 32-bit argument are kept: Low16(0x12580) is 0x2580, which is 9600.
// Low8(0x1FF) is 255.
std::uint16_t Low16(std::uint32_t value) { return static_cast<std::uint16_t>(value & 0xFFFF); }
std::uint8_t Low8(std::uint32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

void FillLines(TStrings *lines, std::string_view text) {
    // The list is cleared before the text is set, and the text is copied into a std::string first
    // so that SetText gets a NUL-terminated text even from a string_view.
    lines->Clear(lines->Owner);
    lines->SetText(lines->Owner, std::string(text).c_str());
}

// Both device-info exports share this: the counts and the channel index text.
void DeliverDeviceInfo(const TDeviceInfo &row, std::uint16_t *channelCount, std::uint16_t *extraCount,
                       char **channelIndexes) {
    ValueOut(channelCount, row.ChannelCount);
    ValueOut(extraCount, row.ExtraCount);
    TextOut(channelIndexes, row.ChannelIndexes);
}

}  // namespace

extern "C" {

// The caller owns the object until it passes the handle to EX_FreeCOM.
EX_HANDLE EX_CALL EX_CreateCOM(void) { return new TExCOM(); }

int32_t EX_CALL EX_FreeCOM(EX_HANDLE *handle) {
    if (handle == nullptr || *handle == nullptr) return EX_ERR_NULL_HANDLE;
    // Deleting the object also releases a port that is still open. The caller's variable is then
    // nulled, so a second EX_FreeCOM on it returns EX_ERR_NULL_HANDLE.
    delete Com(*handle);
    *handle = nullptr;
    return EX_OK;
}

int32_t EX_CALL EX_SetBaudRate(EX_HANDLE handle, uint32_t baudRate) {
    if (!handle) return EX_ERR_NULL_HANDLE;
    // The value is cut to 16 bits before it is checked, so 75136 arrives as 9600 and is accepted.
    return Com(handle)->SetBaudRate(Low16(baudRate));
}

int32_t EX_CALL EX_GetBaudRate(EX_HANDLE handle, uint16_t *baudRate) {
    if (!handle) return EX_ERR_NULL_HANDLE;
    ValueOut(baudRate, Com(handle)->BaudRate());
    return EX_OK;
}

int32_t EX_CALL EX_SetTimeout(EX_HANDLE handle, uint32_t timeout) {
    if (!handle) return EX_ERR_NULL_HANDLE;
    return Com(handle)->SetTimeout(Low16(timeout));
}

int32_t EX_CALL EX_GetTimeout(EX_HANDLE handle, uint16_t *timeout) {
    if (!handle) return EX_ERR_NULL_HANDLE;
    ValueOut(timeout, Com(handle)->Timeout());
    return EX_OK;
}

int32_t EX_CALL EX_OpenCOM(EX_HANDLE handle, const char *portName) {
    if (!handle) return EX_ERR_NULL_HANDLE;
    return Com(handle)->Open(TextIn(portName));
}

int32_t EX_CALL EX_CloseCOM(EX_HANDLE handle) {
    if (!handle) return EX_ERR_NULL_HANDLE;
    return Com(handle)->Close();
}

int32_t EX_CALL EX_GetDeviceData(EX_HANDLE handle, uint32_t deviceType, uint32_t address, uint32_t dataIndex,
                                 double *value) {
    if (!handle) return EX_ERR_NULL_HANDLE;
    // The value starts at 0, so a failed read still delivers 0.
    double result = 0;
    const int rc = Com(handle)->GetDeviceData(Low16(deviceType), Low8(address), Low16(dataIndex), result);
    ValueOut(value, result);
    return rc;
}

int32_t EX_CALL EX_Exchange(EX_HANDLE handle, uint32_t deviceType, uint32_t address, uint32_t command, char **data) {
    if (!handle) return EX_ERR_NULL_HANDLE;
    // *Data is the text sent as well as the buffer the result comes back in. A null Data or null
    // *Data is sent as no data.
    std::string text(data ? TextIn(*data) : std::string_view());
    const int rc = Com(handle)->Exchange(Low16(deviceType), Low8(address), Low8(command), text);
    // After the exchange, text holds either the sent text or the payload, depending on where it
    // failed, and it is copied back over the caller's buffer.
    TextOut(data, text);
    return rc;
}

int32_t EX_CALL EX_ASCIICRCWord(const char *parcel, char **crc) {
    std::string digits;
    const int rc = TextChecksum(TextIn(parcel), digits);
    TextOut(crc, digits);
    return rc;
}

int32_t EX_CALL EX_ArrayCRCWord(uint8_t *buffer, uint16_t *count, uint16_t *crc) {
    std::uint16_t value = 0;
    std::uint16_t size = count ? *count : 0;
    const int rc = AppendBufferCrc(buffer, size, value);
    // The count is rewritten only after success. The checksum out below is written even on
    // failure, with 0.
    if (rc == EX_OK) *count = size;
    ValueOut(crc, value);
    return rc;
}

int32_t EX_CALL EX_ArrayCRCByte(const uint8_t *buffer, const uint16_t *count, uint8_t *crc) {
    std::uint8_t value = 0;
    // A null count becomes 0; the buffer and the count stay unchanged.
    const int rc = BufferByteSum(buffer, count ? *count : 0, value);
    ValueOut(crc, value);
    return rc;
}

int32_t EX_CALL EX_CreateRequestParcel(uint32_t deviceType, uint32_t address, uint32_t command, const char *data,
                                       char **parcel) {
    std::string text;
    const int rc = BuildRequest(Low16(deviceType), Low8(address), Low8(command), TextIn(data), text);
    TextOut(parcel, text);
    return rc;
}

int32_t EX_CALL EX_AnalysisAnswerParcel(const char *answer, uint8_t *address, char **payload) {
    // The address starts at 0 and is delivered even on failure, together with the (possibly empty)
    // payload text.
    std::uint8_t found = 0;
    std::string text;
    const int rc = AnalyseAnswer(TextIn(answer), found, text);
    ValueOut(address, found);
    TextOut(payload, text);
    return rc;
}

int32_t EX_CALL EX_AutoConfigTimeout(EX_HANDLE handle, uint32_t deviceType) {
    if (!handle) return EX_ERR_NULL_HANDLE;
    return Com(handle)->AutoConfigTimeout(Low16(deviceType));
}

int32_t EX_CALL EX_TransmitParcel(EX_HANDLE handle, const char *parcel) {
    if (!handle) return EX_ERR_NULL_HANDLE;
    // A null parcel becomes the empty text, which the port object rejects with its own code.
    return Com(handle)->TransmitParcel(TextIn(parcel));
}

int32_t EX_CALL EX_ReciveParcel(EX_HANDLE handle, char **answer) {
    if (!handle) return EX_ERR_NULL_HANDLE;
    std::string text;
    const int rc = Com(handle)->ReceiveParcel(text);
    TextOut(answer, text);
    return rc;
}

int32_t EX_CALL EX_TransmitBlock(EX_HANDLE handle, const uint8_t *buffer, uint32_t count) {
    if (!handle) return EX_ERR_NULL_HANDLE;
    const std::uint16_t size = Low16(count);
    // A null buffer with a nonzero count is refused before the port is touched. A count of 0 is
    // passed on, and the port object answers it.
    if (buffer == nullptr && size > 0) return EX_ERR_WRITE;
    return Com(handle)->TransmitBlock(buffer, size);
}

int32_t EX_CALL EX_ReceiveBlock(EX_HANDLE handle, uint8_t *buffer, const uint16_t *count) {
    if (!handle) return EX_ERR_NULL_HANDLE;
    const std::uint16_t size = count ? *count : 0;
    // A null buffer with a nonzero count is refused here. A count of 0 goes through to
    // ReceiveBlock, which returns at once.
    if (buffer == nullptr && size > 0) return EX_ERR_READ;
    return Com(handle)->ReceiveBlock(buffer, size);
}

int32_t EX_CALL EX_SearchAvailableCOMPorts(EX_HANDLE handle, uint32_t notify, EX_WINDOW window, char **portList) {
    if (!handle) return EX_ERR_NULL_HANDLE;
    // Only the low 8 bits of the flag count, so 0x100 means no progress messages.
    TextOut(portList, Com(handle)->SearchAvailableCOMPorts(Low8(notify) != 0, window));
    return EX_OK;
}

int32_t EX_CALL EX_ExtractAvailableCOMPorts(const char *portList, TStrings *lines) {
    if (lines == nullptr) return EX_ERR_BAD_ARGUMENT;
    // Each ";" becomes a CR, which SetText reads as a line end: "COM1;COM3;" gives "COM1\rCOM3\r"
    // and so the two lines COM1 and COM3.
    FillLines(lines, ReplaceRepeatedly(TextIn(portList), ";", "\r"));
    return EX_OK;
}

int32_t EX_CALL EX_GetDeviceInfoByType(uint32_t deviceType, char **name, uint16_t *channelCount,
                                       uint16_t *extraCount, char **channelIndexes) {
    TDeviceInfo row;
    // On an unknown type this returns before any out value is written.
    if (int rc = LookupDeviceByType(Low16(deviceType), row); rc != EX_OK) return rc;
    TextOut(name, row.Name);
    DeliverDeviceInfo(row, channelCount, extraCount, channelIndexes);
    return EX_OK;
}

int32_t EX_CALL EX_GetDeviceInfoByName(const char *name, uint16_t *deviceType, uint16_t *channelCount,
                                       uint16_t *extraCount, char **channelIndexes) {
    TDeviceInfo row;
    // The name is matched exactly, and on failure nothing is written.
    if (int rc = LookupDeviceByName(TextIn(name), row); rc != EX_OK) return rc;
    ValueOut(deviceType, row.DeviceType);
    DeliverDeviceInfo(row, channelCount, extraCount, channelIndexes);
    return EX_OK;
}

int32_t EX_CALL EX_GetAllDevicesNames(char **names) {
    TextOut(names, AllDeviceNames());
    return EX_OK;
}

int32_t EX_CALL EX_ExtractAllDevicesNames(const char *names, TStrings *lines) {
    if (lines == nullptr) return EX_ERR_BAD_ARGUMENT;
    FillLines(lines, ReplaceRepeatedly(TextIn(names), ";", "\r"));
    return EX_OK;
}

int32_t EX_CALL EX_SearchAvailableDevices(EX_HANDLE handle, uint32_t notify, EX_WINDOW window, uint32_t deviceType,
                                          uint32_t first, uint32_t last, char **deviceList) {
    if (!handle) return EX_ERR_NULL_HANDLE;
    std::string list;
    const int rc =
        Com(handle)->SearchAvailableDevices(Low8(notify) != 0, window, Low16(deviceType), Low8(first), Low8(last), list);
    // Whatever list the search built is delivered even when it fails; after a write failure that
    // list is empty.
    TextOut(deviceList, list);
    return rc;
}

int32_t EX_CALL EX_StopSearchAvailableDevices(EX_HANDLE handle) {
    if (!handle) return EX_ERR_NULL_HANDLE;
    // May be called from another thread while the search runs on this handle; the search checks
    // the request before each address.
    Com(handle)->StopSearchAvailableDevices();
    return EX_OK;
}

int32_t EX_CALL EX_ExtractAvailableDevices(const char *deviceList, TStrings *addresses, TStrings *payloads) {
    // Both lists are checked before either is cleared, so a single null list leaves the other one
    // untouched.
    if (addresses == nullptr || payloads == nullptr) return EX_ERR_BAD_ARGUMENT;
    addresses->Clear(addresses->Owner);
    payloads->Clear(payloads->Owner);
    std::string_view text = TextIn(deviceList);
    // The outer "(" and ")" are stripped, so "(5,ABC)(7,X)" becomes "5,ABC)(7,X". Texts shorter
    // than 2 characters give no lines.
    text = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view();
    for (const std::string &line : SplitLines(ReplaceRepeatedly(text, ")(", "\r"))) {
        // The split is at the first comma, so a payload may contain commas. "5,ABC" gives address
        // 5 and payload ABC; a line without a comma gives an empty address and the whole line as
        // payload.
        const auto comma = line.find(',');
        addresses->Add(addresses->Owner, line.substr(0, comma == std::string::npos ? 0 : comma).c_str());
        payloads->Add(payloads->Owner, line.substr(comma == std::string::npos ? 0 : comma + 1).c_str());
    }
    return EX_OK;
}

// This is a plain conversion of the payload text; no handle or port is involved.
int32_t EX_CALL EX_ConvertDeviceError(const char *payload) { return ConvertDeviceError(TextIn(payload)); }

int32_t EX_CALL EX_GetExtendedErrorInfo(uint32_t deviceType, int32_t code, char **message) {
    TextOut(message, ExtendedErrorInfo(Low16(deviceType), code));
    return EX_OK;
}

int32_t EX_CALL EX_Split(const char *source, const char *pattern, const char *replacement, char **result) {
    // Null texts count as empty, and an empty pattern leaves the source unchanged.
    TextOut(result, ReplaceRepeatedly(TextIn(source), TextIn(pattern), TextIn(replacement)));
    return EX_OK;
}

// Beside the 32: the traffic trace.
void EX_CALL DL_SetTraceHook(DL_TraceHook hook, void *context) { trace::Set(hook, context); }

}  // extern "C"
