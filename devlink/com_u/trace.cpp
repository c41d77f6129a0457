// SPDX-License-Identifier: LGPL-2.1-or-later
#include "com_u/trace.h"

#include <atomic>
#include <mutex>

namespace devlink::trace {
namespace {

// The hook and its context change together under the mutex, and a call runs under it too, so
// that a hook removed is never called again once Set has returned.
std::mutex hookMutex;
DL_TraceHook hookFunction = nullptr;
void *hookContext = nullptr;
std::atomic<bool> installed{false};

}  // namespace

void Set(DL_TraceHook hook, void *context) {
    std::lock_guard lock(hookMutex);
    hookFunction = hook;
    hookContext = context;
    installed.store(hook != nullptr, std::memory_order_relaxed);
}

bool Active() { return installed.load(std::memory_order_relaxed); }

void Emit(const std::string &port, std::uint16_t baudRate, DL_TraceDirection direction, const std::uint8_t *bytes,
          std::size_t count, std::int32_t result) {
    if (!Active()) return;
    std::lock_guard lock(hookMutex);
    if (hookFunction == nullptr) return;
    DL_TraceEvent event{};
    event.PortName = port.c_str();
    event.BaudRate = baudRate;
    event.Direction = direction;
    event.Bytes = bytes;
    event.Count = static_cast<std::uint32_t>(count);
    event.Result = result;
    hookFunction(hookContext, &event);
}

}  // namespace devlink::trace
