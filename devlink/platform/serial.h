// SPDX-License-Identifier: LGPL-2.1-or-later
// The serial line as the port object needs it: one private interface, one implementation
// file per platform (serial_posix.cpp on Linux), chosen by the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace devlink::platform {

enum class OpenStatus {
    Ok,
    NotFound,      // no such port
    AccessDenied,  // in use by another opener
    Failed,        // any other reason
};

enum class ReadStatus {
    Byte,     // a byte was read (Read: one or more)
    Timeout,  // no byte arrived within the read timeout
    Failed,   // the read failed (also: the line hung up)
};

struct WriteResult {
    bool ok = false;          // false: the write call itself failed
    std::size_t written = 0;  // bytes actually written
};

// One open port. Every call blocks the calling thread until it ends.
class SerialPort {
public:
    // Opens the port "COMn" (n = 1 .. 256, already checked by the caller) for reading and
    // writing, exclusively, without changing its settings.
    static std::unique_ptr<SerialPort> Open(unsigned portNumber, OpenStatus &status);

    virtual ~SerialPort() = default;

    // Reads the line settings and keeps them; false when they cannot be read.
    virtual bool ReadSettings() = 0;
    // Writes the kept settings with a raw 8N1 line at the rate, no flow control, RTS on and
    // DTR off where the line has modem controls; false when they cannot be written.
    virtual bool WriteSettings(std::uint32_t baudRate) = 0;
    // Reads the timeouts; false when they cannot be read.
    virtual bool ReadTimeouts() = 0;
    // Makes every single-byte read end after at most readTimeoutMs; writes have no limit.
    virtual bool WriteTimeouts(std::uint16_t readTimeoutMs) = 0;

    virtual bool ClearBreak() = 0;
    virtual bool AbortTransfers() = 0;
    virtual bool ClearTransmitBuffer() = 0;
    virtual bool ClearReceiveBuffer() = 0;

    // Writes the whole buffer in one call and waits until the bytes have left.
    virtual WriteResult Write(const std::uint8_t *data, std::size_t size) = 0;
    // Reads one byte, waiting at most the read timeout.
    virtual ReadStatus ReadByte(std::uint8_t &byte) = 0;
    // Reads what has arrived, at most capacity (at least 1) bytes, into the buffer; when
    // nothing has, waits at most the read timeout for the first bytes. count is how many came.
    // A platform may deliver fewer bytes than have arrived (one at a time is allowed).
    virtual ReadStatus Read(std::uint8_t *buffer, std::size_t capacity, std::size_t &count) = 0;
    // Takes what has arrived, at most capacity bytes, without waiting: Timeout with count 0
    // when nothing has. A platform that cannot look without waiting drops what has arrived
    // instead, and answers so.
    virtual ReadStatus ReadArrived(std::uint8_t *buffer, std::size_t capacity, std::size_t &count) = 0;

    // Closes the port; false when that fails. The object is closed afterwards either way.
    virtual bool Close() = 0;
};

}  // namespace devlink::platform
