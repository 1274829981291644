// Conversions between the system's wide text (UTF-16, as WMI delivers it) and
// its narrow text: UTF-8 for WMI data, the ANSI code page for the ANSI forms
// of Windows functions; and two small text helpers.  None of them raises.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tessel {

// UTF-8 of `text` up to its first NUL unit.  A surrogate pair becomes one
// four-byte sequence; a lone surrogate keeps the three-byte form, so every
// wide text comes back unchanged through utf8ToWide.
std::string wideToUtf8(const WideString& text);

// Wide text of the UTF-8 `text` up to its first NUL byte.  A four-byte
// sequence becomes a surrogate pair, the three-byte form of a surrogate
// becomes that unit, and each maximal invalid subpart (a bad continuation
// byte, an overlong form, a five- or six-byte form, a truncated group)
// becomes one U+FFFD without swallowing the valid character after it.
WideString utf8ToWide(const std::string& text);

// `text` up to its first NUL in the ANSI code page.
std::string wideToAnsi(const WideString& text);

// The ANSI-code-page `text` (its full length) as wide text.
WideString ansiToWide(const std::string& text);

// Splits `text` at every character of `delimiters`, keeping each delimiter
// as a one-character token: "a,b,,c" at "," gives a , b , (empty) , c.  A text
// that ends with a delimiter gives no empty last token; an empty text gives
// no tokens.
std::vector<std::string> splitKeepDelimiters(const std::string& text,
                                             const std::string& delimiters);

// Deletes every unit of `text` that occurs in `set`, keeping the order of the
// rest; returns `text`.
WideString& removeChars(WideString& text, const WideString& set);

}  // namespace tessel
