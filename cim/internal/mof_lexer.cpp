// The MOF lexer: one pass over UTF-8 text, counting lines and columns.
#include "cim/internal/mof_lexer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/ascii.h"
#include "common/text_conversion.h"

namespace tessel::cim {

namespace {

bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
  return hexDigitValue(c) >= 0;
}

// Lexer makes a single forward pass; pos_ is a byte offset, line_ and column_ count characters
// from 1, and each token's location is taken before any of its bytes are consumed.
class Lexer {
 public:
  explicit Lexer(std::string_view source) : source_(source) {}

  // Skips blanks and comments, records where the next token starts, then dispatches on its first
  // byte; the first error is returned at once and the tokens gathered so far are dropped.
  std::variant<std::vector<Token>, LexError> run() {
    std::vector<Token> tokens;
    for (;;) {
      if (auto error = skipSpaceAndComments()) return *error;
      Token token;
      token.where = here();
      if (pos_ >= source_.size()) {
        // A default Token has kind kEnd, so pushing it unchanged ends every token list with the
        // kEnd token that the parser's peek falls back on.
        tokens.push_back(token);
        return tokens;
      }
      const char c = source_[pos_];
      std::optional<LexError> error;
      if (isLetter(c)) {
        token.kind = TokenKind::kIdentifier;
        token.text = word();
      } else if (isDigit(c) ||
                 (c == '.' && pos_ + 1 < source_.size() && isDigit(source_[pos_ + 1]))) {
        error = number(token);
      } else if (c == '"') {
        error = string(token);
      } else if (c == '\'') {
        error = character(token);
      } else if (c == '$') {
        advance();
        if (pos_ >= source_.size() || !isLetter(source_[pos_])) {
          return LexError{token.where, "expected an alias name after '$'"};
        }
        token.kind = TokenKind::kAlias;
        token.text = word();
      } else if (c == '#') {
        advance();
        const std::string name = pos_ < source_.size() && isLetter(source_[pos_]) ? word() : "";
        if (name != "pragma") return LexError{token.where, "expected 'pragma' after '#'"};
        token.kind = TokenKind::kPragma;
        token.text = "#pragma";
      } else if (std::string_view("{}[]();,:=+-").find(c) != std::string_view::npos) {
        token.kind = TokenKind::kSymbol;
        token.text = std::string(1, c);
        advance();
      } else {
        return LexError{token.where, "unexpected character " + describeByte(c)};
      }
      if (error) return *error;
      tokens.push_back(std::move(token));
    }
  }

 private:
  SourceLocation here() const { return {line_, column_, pos_}; }

  // The column moves only on bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é" (C3
  // A9) adds one column, not two; '\r' and '\t' count as one column each.
  void advance() {
    const char c = source_[pos_++];
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++column_;  // continuation bytes belong to the character before
    }
  }

  // Printable ASCII is shown quoted; any other byte is shown in hex, so a stray 0xC3 reads as 0xC3
  // in the message.
  static std::string describeByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%02X", byte);
    return buffer;
  }

  std::optional<LexError> skipSpaceAndComments() {
    while (pos_ < source_.size()) {
      const char c = source_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
        advance();
      } else if (c == '/' && pos_ + 1 < source_.size() && source_[pos_ + 1] == '/') {
        while (pos_ < source_.size() && source_[pos_] != '\n') advance();
      } else if (c == '/' && pos_ + 1 < source_.size() && source_[pos_ + 1] == '*') {
        const SourceLocation start = here();
        advance();
        advance();
        while (pos_ + 1 < source_.size() && !(source_[pos_] == '*' && source_[pos_ + 1] == '/')) {
          advance();
        }
        if (pos_ + 1 >= source_.size()) return LexError{start, "unterminated comment"};
        advance();
        advance();
      } else {
        break;
      }
    }
    return std::nullopt;
  }

  // Reads letters, digits and '_' from the current position; callers have already checked that the
  // first byte is a letter or '_'.
  std::string word() {
    const std::size_t start = pos_;
    while (pos_ < source_.size() && (isLetter(source_[pos_]) || isDigit(source_[pos_]))) advance();
    return std::string(source_.substr(start, pos_ - start));
  }

  // Reads a hexadecimal, octal or decimal integer, or a real, and stores its value in `token`; the
  // error location is always the number's first character.
  std::optional<LexError> number(Token& token) {
    const SourceLocation start = here();
    const std::size_t begin = pos_;
    if (source_[pos_] == '0' && pos_ + 1 < source_.size() &&
        (source_[pos_ + 1] == 'x' || source_[pos_ + 1] == 'X')) {
      advance();
      advance();
      if (pos_ >= source_.size() || !isHexDigit(source_[pos_])) {
        return LexError{start, "expected hexadecimal digits after 0x"};
      }
      unsigned long long value = 0;
      while (pos_ < source_.size() && isHexDigit(source_[pos_])) {
        // The check comes before the shift by 4 bits: when the top four bits are already set, one
        // more digit would overflow 64 bits, so 16 significant hex digits fit and 17 are refused.
        if (value >> 60 != 0) return LexError{start, "number too large"};
        value = value * 16 + static_cast<unsigned>(hexDigitValue(source_[pos_]));
        advance();
      }
      token.kind = TokenKind::kInteger;
      token.integer = value;
      return endOfNumber(start);
    }
    bool real = false;
    while (pos_ < source_.size() && isDigit(source_[pos_])) advance();
    if (pos_ < source_.size() && source_[pos_] == '.') {
      real = true;
      advance();
      while (pos_ < source_.size() && isDigit(source_[pos_])) advance();
    }
    if (pos_ < source_.size() && (source_[pos_] == 'e' || source_[pos_] == 'E')) {
      real = true;
      advance();
      if (pos_ < source_.size() && (source_[pos_] == '+' || source_[pos_] == '-')) advance();
      if (pos_ >= source_.size() || !isDigit(source_[pos_])) {
        return LexError{start, "expected digits in the exponent"};
      }
      while (pos_ < source_.size() && isDigit(source_[pos_])) advance();
    }
    const std::string text(source_.substr(begin, pos_ - begin));
    if (real) {
      token.kind = TokenKind::kReal;
      errno = 0;
      token.real = std::strtod(text.c_str(), nullptr);
      // A real beyond real64's range is refused; one that only loses
      // precision towards zero is not.
      if (errno == ERANGE && (token.real > 1.0 || token.real < -1.0)) {
        return LexError{start, "real number " + text + " is out of the range of real64"};
      }
    } else {
      token.kind = TokenKind::kInteger;
      // A leading 0 makes an octal literal: 0777 is 511.
      const bool octal = text.size() > 1 && text[0] == '0';
      if (octal && text.find_first_of("89") != std::string::npos) {
        return LexError{start, "digit 8 or 9 in the octal number " + text};
      }
      errno = 0;
      // strtoull sets ERANGE above 18446744073709551615, so that value plus one is refused.
      token.integer = std::strtoull(text.c_str(), nullptr, octal ? 8 : 10);
      if (errno == ERANGE) return LexError{start, "number too large"};
    }
    return endOfNumber(start);
  }

  // A letter or digit directly after a number is refused, so "12abc", "0x1G" and "1e5x" are all
  // malformed numbers.
  std::optional<LexError> endOfNumber(SourceLocation start) {
    if (pos_ < source_.size() && (isLetter(source_[pos_]) || isDigit(source_[pos_]))) {
      return LexError{start, "malformed number"};
    }
    return std::nullopt;
  }

  // One escape sequence after its backslash (which stands at `start`),
  // appended to `out`.
  std::optional<LexError> escape(WideString& out, SourceLocation start) {
    // A backslash at the very end of the text has no escape character to read.
    if (pos_ >= source_.size()) return LexError{start, "unterminated escape sequence"};
    const char c = source_[pos_];
    advance();
    switch (c) {
      case 'b':
        out += '\b';
        return std::nullopt;
      case 't':
        out += '\t';
        return std::nullopt;
      case 'n':
        out += '\n';
        return std::nullopt;
      case 'f':
        out += '\f';
        return std::nullopt;
      case 'r':
        out += '\r';
        return std::nullopt;
      case '"':
        out += '"';
        return std::nullopt;
      case '\'':
        out += '\'';
        return std::nullopt;
      case '\\':
        out += '\\';
        return std::nullopt;
      case 'x':
      case 'X': {
        unsigned value = 0;
        int digits = 0;
        // \x reads one to four hex digits and stops after the fourth, so "\x41BCD" yields U+41BC
        // followed by 'D'; four digits always fit in one WCHAR.
        while (digits < 4 && pos_ < source_.size() && isHexDigit(source_[pos_])) {
          value = value * 16 + static_cast<unsigned>(hexDigitValue(source_[pos_]));
          advance();
          ++digits;
        }
        if (digits == 0) return LexError{start, "expected hexadecimal digits after \\x"};
        out += static_cast<WCHAR>(value);
        return std::nullopt;
      }
      // Any other character after the backslash is refused, including 'u' and '0'.
      default:
        return LexError{start, "unknown escape sequence \\" + std::string(1, c)};
    }
  }

  // The characters up to the closing `quote`, escapes resolved.
  std::optional<LexError> quoted(char quote, WideString& out, const char* what) {
    // Errors for the whole literal point at its opening quote; only a NUL byte is reported at its
    // own position.
    const SourceLocation start = here();
    advance();        // opening quote
    std::string run;  // raw UTF-8 since the last escape
    for (;;) {
      // A raw newline ends the literal with an error, so a literal cannot span lines; a line break
      // inside it must be written as \n.
      if (pos_ >= source_.size() || source_[pos_] == '\n') {
        return LexError{start, std::string("unterminated ") + what};
      }
      const char c = source_[pos_];
      if (c == quote) {
        advance();
        // Raw bytes are converted in runs, and each run is flushed before an escape, so multi-byte
        // UTF-8 sequences are decoded whole and the escaped characters stay in order.
        out += utf8ToWide(run);
        return std::nullopt;
      }
      if (c == '\\') {
        out += utf8ToWide(run);
        run.clear();
        const SourceLocation backslash = here();
        advance();
        if (auto error = escape(out, backslash)) return error;
        continue;
      }
      if (c == '\0') return LexError{here(), "NUL character in a literal"};
      run += c;
      advance();
    }
  }

  std::optional<LexError> string(Token& token) {
    token.kind = TokenKind::kString;
    return quoted('"', token.stringValue, "string literal");
  }

  std::optional<LexError> character(Token& token) {
    token.kind = TokenKind::kChar;
    const SourceLocation start = here();
    if (auto error = quoted('\'', token.stringValue, "character literal")) return error;
    // The length counts WCHARs after escapes are resolved: 'é' and '\x00E9' each hold one
    // character, and '' is refused.
    if (token.stringValue.size() != 1) {
      return LexError{start, "a character literal holds exactly one character"};
    }
    return std::nullopt;
  }

  // Borrowed view: the source text must outlive the Lexer. Tokens copy their text, so they do not
  // depend on it afterwards.
  std::string_view source_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
};

}  // namespace

// The Lexer is a temporary; the result holds no reference to the lexer's state.
std::variant<std::vector<Token>, LexError> tokenizeMof(std::string_view source) {
  return Lexer(source).run();
}

// Integers and reals are both described as "a number"; the return after the switch is reached only
// for a value outside the enum.
std::string describeToken(const Token& token) {
  switch (token.kind) {
    case TokenKind::kIdentifier:
      return "'" + token.text + "'";
    case TokenKind::kInteger:
      return "a number";
    case TokenKind::kReal:
      return "a number";
    case TokenKind::kString:
      return "a string";
    case TokenKind::kChar:
      return "a character literal";
    case TokenKind::kAlias:
      return "the alias $" + token.text;
    case TokenKind::kPragma:
      return "'#pragma'";
    case TokenKind::kSymbol:
      return "'" + token.text + "'";
    case TokenKind::kEnd:
      return "the end of the file";
  }
  return "a token";
}

}  // namespace tessel::cim
