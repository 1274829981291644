// Reading WQL text word by word.
#include "cim/internal/wql_scanner.h"

#include <cstring>

#include "common/ascii.h"
#include "common/text_conversion.h"

namespace tessel::cim {

namespace {

bool wordUnit(WCHAR c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool digit(WCHAR c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Stops at the first character that is not a space, tab, carriage return or line feed, so pos_
// never passes text_.size() and every reader below may subtract pos_ from the size.
void WqlScanner::skipSpace() {
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' ||
                                 text_[pos_] == '\n')) {
    ++pos_;
  }
}

// Matches the word case-insensitively and then requires that no letter, digit or "_" follows, so
// keyword("from") fails on "fromage". On failure only the white space before the word has been
// consumed.
bool WqlScanner::keyword(const char* word) {
  skipSpace();
  const WideString w = widen(word);
  if (text_.size() - pos_ < w.size() || !equalsIgnoreCase(text_.substr(pos_, w.size()), w)) {
    return false;
  }
  if (pos_ + w.size() < text_.size() && wordUnit(text_[pos_ + w.size()])) return false;
  pos_ += w.size();
  return true;
}

// Compares exactly and checks nothing after the match, so "<" also matches the first character of
// "<="; trying the longer symbol first is what tells them apart.
bool WqlScanner::symbol(const char* symbol) {
  skipSpace();
  const std::size_t length = std::strlen(symbol);
  if (text_.size() - pos_ < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (text_[pos_ + i] != static_cast<WCHAR>(symbol[i])) return false;
  }
  pos_ += length;
  return true;
}

WideString WqlScanner::identifier() {
  skipSpace();
  // A leading digit is refused here, so "9x" yields an empty identifier and leaves the digit for
  // number().
  if (pos_ >= text_.size() || digit(text_[pos_]) || !wordUnit(text_[pos_])) return WideString();
  const std::size_t start = pos_;
  while (pos_ < text_.size() && wordUnit(text_[pos_])) ++pos_;
  return WideString(text_.substr(start, pos_ - start));
}

std::optional<WideString> WqlScanner::quoted() {
  skipSpace();
  // pos_ moves past the string only when its closing quote is found; an unterminated string leaves
  // everything but the skipped white space in place.
  if (pos_ >= text_.size() || (text_[pos_] != '\'' && text_[pos_] != '"')) return std::nullopt;
  const WCHAR quote = text_[pos_];
  WideString value;
  for (std::size_t at = pos_ + 1; at < text_.size(); ++at) {
    if (text_[at] == quote) {
      pos_ = at + 1;
      return value;
    }
    // The escaped character is kept as written: 'it\'s' gives it's, and \n gives n. A backslash
    // that ends the text is kept itself, and the loop then ends with no closing quote.
    if (text_[at] == '\\' && at + 1 < text_.size()) ++at;
    value.push_back(text_[at]);
  }
  return std::nullopt;
}

// Traced on "-3.5e+2": the sign is taken, then 3, then the fraction 5 (real), then e, + and 2. The
// text is "-3.5e+2" with real set. For "1e" the exponent has no digit, at stays on the e, and the
// word check below rejects it.
std::optional<WqlScanner::Number> WqlScanner::number() {
  skipSpace();
  std::size_t at = pos_;
  if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) ++at;
  const std::size_t digitsStart = at;
  while (at < text_.size() && digit(text_[at])) ++at;
  bool real = false;
  std::size_t digits = at - digitsStart;
  if (at < text_.size() && text_[at] == '.') {
    real = true;
    const std::size_t fractionStart = ++at;
    while (at < text_.size() && digit(text_[at])) ++at;
    digits += at - fractionStart;
  }
  // A lone sign, a lone "." or "+." has no digits and is not a number; "5." is one (real, text
  // "5.").
  if (digits == 0) return std::nullopt;
  if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
    std::size_t exponent = at + 1;
    if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-')) ++exponent;
    if (exponent < text_.size() && digit(text_[exponent])) {
      while (exponent < text_.size() && digit(text_[exponent])) ++exponent;
      at = exponent;
      real = true;
    }
  }
  // A number runs into no word: "12abc" is not one.
  if (at < text_.size() && wordUnit(text_[at])) return std::nullopt;
  // The text keeps the sign and spelling as written; turning it into a value is left to the
  // caller.
  Number number{WideString(text_.substr(pos_, at - pos_)), real};
  pos_ = at;
  return number;
}

bool WqlScanner::atEnd() {
  skipSpace();
  return pos_ == text_.size();
}

// The position is 1-based, counted in UTF-16 units after white space is skipped, and the quoted
// rest runs to the end of the text.
std::string WqlScanner::expected(const char* what) {
  skipSpace();
  const std::string found = pos_ < text_.size()
                                ? "'" + wideToUtf8(WideString(text_.substr(pos_))) + "'"
                                : std::string("the end of the query");
  return std::string("expected ") + what + " at position " + std::to_string(pos_ + 1) + ", found " +
         found;
}

}  // namespace tessel::cim
