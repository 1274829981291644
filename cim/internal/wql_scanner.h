// The words of WQL text, read one at a time from the front: keywords in any
// letter case, punctuation, identifiers, quoted strings and numbers, with
// white space between them skipped.  Shared by the readers of event queries
// and of instance queries.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"

namespace tessel::cim {

class WqlScanner {
 public:
  explicit WqlScanner(WideView text) : text_(text) {}

  // Consumes `word` when it comes next as a whole word, in any letter case.
  bool keyword(const char* word);
  // Consumes the punctuation `symbol` (one or two characters) when it comes
  // next.
  bool symbol(const char* symbol);
  // The identifier that comes next (a letter or "_", then letters, digits
  // and "_"), consumed; empty when none does.
  WideString identifier();
  // The string in single or double quotes that comes next, consumed; a
  // backslash takes the character after it as it is.  Nothing (and nothing
  // consumed) when no complete quoted string comes next.
  std::optional<WideString> quoted();

  struct Number {
    WideString text;
    bool real = false;  // with a fraction or an exponent
  };
  // The number that comes next: an optional sign, digits, an optional
  // fraction and an optional exponent; consumed.  Nothing when none does.
  std::optional<Number> number();

  // Whether only white space is left.
  bool atEnd();
  // "expected <what> at position N, found '<rest>'" (or "the end of the
  // query").
  std::string expected(const char* what);

 private:
  void skipSpace();

  WideView text_;
  std::size_t pos_ = 0;
};

}  // namespace tessel::cim
