// The tokens of MOF text: identifiers, numbers, string and character
// literals with their escapes, aliases ($name), "#pragma" and punctuation;
// comments and white space are skipped.  Each token records where it starts,
// so that errors name the line and column (in characters, from 1).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/platform.h"

namespace tessel::cim {

struct SourceLocation {
  int line = 1;
  int column = 1;
  std::size_t offset = 0;  // in bytes from the start of the text
};

enum class TokenKind {
  kIdentifier,
  kInteger,  // unsigned magnitude; a sign is a separate token
  kReal,
  kString,
  kChar,
  kAlias,   // $name, the name without the dollar
  kPragma,  // #pragma
  kSymbol,  // one of { } [ ] ( ) ; , : = + -
  kEnd,
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;        // the source text (identifiers, symbols, aliases)
  WideString stringValue;  // strings and characters, escapes resolved
  unsigned long long integer = 0;
  double real = 0;
  SourceLocation where;
};

struct LexError {
  SourceLocation where;
  std::string message;
};

// The tokens of `source` (UTF-8) ending with one kEnd token, or the first
// lexical error: an unterminated string, character or comment, an invalid
// escape, a number too large, a character that starts no token.
std::variant<std::vector<Token>, LexError> tokenizeMof(std::string_view source);

// How a token is named in messages: 'text' for identifiers and symbols,
// "a string" and so on for literals, "the end of the file" for kEnd.
std::string describeToken(const Token& token);

}  // namespace tessel::cim
