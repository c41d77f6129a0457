// SPDX-License-Identifier: GPL-3.0-or-later
// After a write: the settings read back from the transmitter, compared with those written,
// and kept as the settings as left.
#pragma once

#include "comm/Context.h"
#include "comm/Outcome.h"

namespace vilo {

// Reads the settings (and the averaging count) back from the transmitter that was written,
// names every setting whose value differs from the one written in the error log, keeps what
// was read as left, and refills the configuration page with what the transmitter holds.
// written is the record as the write cycle sent it. Done when everything read back agrees;
// Failed with EX_ERR_PAYLOAD when a value differs, or with the code of a read that failed
// (nothing is kept then); Refused, NotFound and Stopped as the read gives them.
Outcome CheckWrittenSettings(OperationContext context, const TDevice &written);

// Whether a write of the transmitter in the record is read back and compared: when its
// settings as found are kept.
bool WriteIsChecked(OperationContext context);

}  // namespace vilo
