// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers as texts and back, always with "." as the decimal separator whatever the locale, and
// moments as ISO 8601 texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vilo {

// The shortest decimal form with at most 15 significant digits: fixed notation when the
// value has at most 15 digits before the point and a magnitude of at least 0.00001 (or is
// zero), otherwise the digits, "E" and the exponent, signed only when negative:
// 0.1, 100000, -2.5, 1E-6, 1.5E20, 0.100000001490116.
std::string FormatReal(double value);

// Fixed-point with the given decimals, right-aligned in a field of the given width by
// leading blanks; a longer text is not cut: "   23.4567", "-1000000.0000".
std::string FormatFixed(double value, int decimals, int width);

// A decimal number: optional sign, digits with an optional "." and fraction, optional
// exponent; blanks before and after are allowed. Anything else fails.
bool ParseReal(std::string_view text, double &value);

// A decimal integer: optional sign and digits within 32 bits; blanks around are allowed.
bool ParseInt(std::string_view text, std::int32_t &value);

// A number (true when not zero) or the words True / False in any letter case.
bool ParseBool(std::string_view text, bool &value);

// Local time with milliseconds and its offset from UTC, ISO 8601: "2025-03-14T09:26:53.589+03:00".
std::string IsoTimeText(std::chrono::system_clock::time_point moment);

// What a numeric edit of the configuration page may hold, typed or pasted: digits, at most
// one ".", and at most one sign "+" or "-", in the first position only. The empty text and a
// lone sign are acceptable while typing (they store nothing).
bool NumericEditAccepts(std::string_view text);

// A numeric edit's value as it shows it without the focus ("0.#######"): at most seven
// decimals, trailing zeros and a bare point dropped: 100, -2.5, 0.1234568, 0.
std::string FormatEditValue(double value);

// Whether a real is a finite number that an IEEE-754 single holds (rounded): what the
// transmitter keeps its reals as.
bool FitsSingle(double value);

// A value as a message quotes it: in double quotes, each control character (below 0x20, and
// 0x7F) shown as its code in angle brackets, so that the message stays one line: "1<0D>5".
std::string QuotedValue(std::string_view text);
// Whether the text holds a control character.
bool HasControlCharacter(std::string_view text);

}  // namespace vilo
