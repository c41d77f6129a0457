// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/NumberText.h"

#include <limits>

#include <charconv>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vilo {
namespace {

// A double keeps 15 significant decimal digits, so text with 15 digits reads back as the value it
// was printed from.
constexpr int kSignificantDigits = 15;

// Only spaces and tabs are trimmed here, fewer characters than in the INI reader.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// sign? digits ("." digits?)? | sign? "." digits, then (e|E sign? digits)?
bool IsDecimalNumber(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < text.size() && IsDigit(text[i])) ++i, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    return i == text.size();
}

// The significant digits (without trailing zeros) and the decimal exponent of the first.
void Digits(double magnitude, std::string &digits, int &exponent) {
    char buffer[64];
    // With 14 decimals in scientific form, 1234.5 gives "1.23450000000000e+03", which yields
    // exponent 3 and digits "12345".
    auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific,
                             kSignificantDigits - 1).ptr;
    std::string_view text(buffer, end - buffer);
    const auto e = text.find('e');
    // The '+' of the exponent is skipped because from_chars for integers does not accept it.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    digits.clear();
    for (char c : text.substr(0, e))
        if (IsDigit(c)) digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

}  // namespace

std::string FormatReal(double value) {
    // This also catches -0, which prints as "0".
    if (value == 0) return "0";
    if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    std::string digits;
    int exponent = 0;
    Digits(std::fabs(value), digits, exponent);
    std::string text = value < 0 ? "-" : "";
    // Exponents -5 through 14 are printed positionally: 0.00012 gives "0.00012", 1e15 gives "1E15"
    // and 1e-6 gives "1E-6".
    const bool fixed = exponent < kSignificantDigits && exponent >= -5;
    if (!fixed) {
        text += digits.substr(0, 1);
        if (digits.size() > 1) text += "." + digits.substr(1);
        return text + "E" + std::to_string(exponent);
    }
    if (exponent < 0) return text + "0." + std::string(-exponent - 1, '0') + digits;
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    // Missing whole digits are padded with zeros, so 1000 (digits "1", exponent 3) gives "1000".
    if (digits.size() <= whole) return text + digits + std::string(whole - digits.size(), '0');
    return text + digits.substr(0, whole) + "." + digits.substr(whole);
}

std::string FormatFixed(double value, int decimals, int width) {
    char buffer[512];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
    std::string text(buffer, end);
    // The text is padded on the left up to the given width and never cut when it is longer.
    if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
    return text;
}

bool ParseReal(std::string_view text, double &value) {
    text = Trim(text);
    if (!IsDecimalNumber(text)) return false;
    // from_chars does not take a leading '+'; a value out of double range makes it fail, and the
    // caller's value is then left untouched.
    if (text.front() == '+') text.remove_prefix(1);
    double parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc{} || end != text.data() + text.size()) return false;  // also out of range
    value = parsed;
    return true;
}

bool ParseInt(std::string_view text, std::int32_t &value) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return false;
    std::int32_t parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // A fraction, trailing text or a value outside int32 fails here, leaving the caller's value
    // unchanged.
    if (error != std::errc{} || end != text.data() + text.size()) return false;
    value = parsed;
    return true;
}

bool ParseBool(std::string_view text, bool &value) {
    const std::string_view word = Trim(text);
    auto equalsIgnoringCase = [&](std::string_view expected) {
        if (word.size() != expected.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(word[i])) != expected[i]) return false;
        return true;
    };
    if (equalsIgnoringCase("true")) return value = true, true;
    if (equalsIgnoringCase("false")) return value = false, true;
    // Any number: "1.0" and "-1" are true, "0.0" false.
    double number = 0;
    if (!ParseReal(word, number) || std::isnan(number)) return false;
    value = number != 0;
    return true;
}

// Characters are checked as they are typed: a sign only first, at most one point, and no exponent.
// An empty text or a lone "-" passes, so partial input is allowed.
bool NumericEditAccepts(std::string_view text) {
    bool point = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') continue;
        if ((c == '+' || c == '-') && i == 0) continue;
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        return false;
    }
    return true;
}

std::string FormatEditValue(double value) {
    std::string text = FormatFixed(value, 7, 0);
    while (text.back() == '0' && text.find('.') != std::string::npos) text.pop_back();
    if (text.back() == '.') text.pop_back();
    if (text == "-0") text = "0";
    return text;
}

namespace {

// Only C0 codes and DEL count as control characters; bytes 0x80 and above never do.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

}  // namespace

bool FitsSingle(double value) {
    // A nonzero value too small for a float still counts as fitting; only infinities, NaN and
    // magnitudes above the largest float are refused.
    return std::isfinite(value) && std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max());
}

// The text is wrapped in double quotes, and each control character is written as its hex code in
// angle brackets, so a tab becomes "<09>"; quotes inside the text are left as they are.
std::string QuotedValue(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string quoted = "\"";
    for (const char c : text) {
        if (!IsControl(c)) {
            quoted += c;
            continue;
        }
        const auto code = static_cast<unsigned char>(c);
        quoted += '<';
        quoted += kHex[code >> 4];
        quoted += kHex[code & 0x0F];
        quoted += '>';
    }
    return quoted + "\"";
}

bool HasControlCharacter(std::string_view text) {
    for (const char c : text)
        if (IsControl(c)) return true;
    return false;
}

std::string IsoTimeText(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    // For moments before the epoch the remainder is negative, so 1000 is added to bring it back
    // into the range 0 .. 999.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count() % 1000;
    if (ms < 0) ms += 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[48];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms));
    char zone[8] = "";
    // %z gives "+hhmm", and a colon is inserted to make "+hh:mm"; if nothing is produced, the text
    // has no offset at all.
    std::string offset(zone, std::strftime(zone, sizeof zone, "%z", &local));  // "+0300"
    if (offset.size() == 5) offset = offset.substr(0, 3) + ':' + offset.substr(3);
    return text + offset;
}

}  // namespace vilo
