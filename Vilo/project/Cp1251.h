// SPDX-License-Identifier: GPL-3.0-or-later
// The one codec between the program's UTF-8 texts and the Windows-1251 bytes of its edges:
// the memory map, project and property files, and the texts of the wire and the library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vilo {

// Windows-1251 bytes as UTF-8. The one byte the code page leaves undefined (0x98) becomes
// U+FFFD, the replacement character.
std::string Cp1251ToUtf8(std::string_view bytes);

// UTF-8 as Windows-1251 bytes. A character the code page cannot hold becomes "?", and so does
// each malformed piece of UTF-8 (a stray continuation byte, a cut-off or overlong sequence,
// a surrogate, a code point beyond U+10FFFF).
std::string Utf8ToCp1251(std::string_view text);

// Whether every character of the UTF-8 text has a Windows-1251 byte, so that the text comes
// back from a file as it went in.
bool FitsCp1251(std::string_view text);

// The text of bytes from a file without a UTF-8 byte order mark: UTF-8 as they are when they
// are well-formed UTF-8 beyond ASCII (a file saved by an editor that writes UTF-8), else
// Windows-1251. Bytes that read both ways (their UTF-8 text written as Windows-1251 would be
// UTF-8 beyond ASCII again) are Windows-1251, the files' own encoding, so that a text read
// either way and saved as Windows-1251 reads back the same.
std::string FileBytesToUtf8(std::string_view bytes);

// ---- UTF-8 texts

// Whether the bytes are well-formed UTF-8 with at least one character beyond ASCII.
bool IsUtf8BeyondAscii(std::string_view bytes);

// The first count characters of a text; a malformed byte counts as one character.
std::string Utf8Left(std::string_view text, std::size_t count);

// The text with its Latin and Cyrillic capital letters made small (А → а, Ё → ё, Ґ → ґ),
// for matching names without regard to letter case. Every other byte stays as it is.
std::string Utf8Lower(std::string_view text);

}  // namespace vilo
