// SPDX-License-Identifier: LGPL-2.1-or-later
// The traffic trace: one hook for the whole process that sees every block the port objects
// write and every answer they read or drop, as the bytes stood on the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "devlink.h"

namespace devlink::trace {

// Installs the hook (null removes it). Waits for a call of the previous hook in progress.
void Set(DL_TraceHook hook, void *context);

// Whether a hook is installed: a relaxed look, so that an exchange without a trace pays
// one load for it.
bool Active();

// Hands one transfer to the hook, if there is one.
void Emit(const std::string &port, std::uint16_t baudRate, DL_TraceDirection direction, const std::uint8_t *bytes,
          std::size_t count, std::int32_t result);
inline void Emit(const std::string &port, std::uint16_t baudRate, DL_TraceDirection direction, std::string_view bytes,
                 std::int32_t result) {
    Emit(port, baudRate, direction, reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(), result);
}

}  // namespace devlink::trace
