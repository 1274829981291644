// The MOF parser: recursive descent over the tokens, with the first error
// ending the parse.
#include "cim/internal/mof_parser.h"

#include "common/ascii.h"
#include "platform/platform.h"

namespace tessel::cim {

namespace {

// How deeply lists and embedded instances may nest.
constexpr int kMaxNesting = 32;

// Wraps the error so it can be thrown out of any depth of the recursive descent; parseMof alone
// catches it, so the first failure ends the parse.
struct ParseFailure {
  MofSyntaxError error;
};

// Owns its tokens. pos_ never moves past the last token, which is kEnd, so reading at or beyond
// the end keeps yielding kEnd.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  // Each statement() call either consumes at least one token or throws, so the loop ends; a file
  // with no statements yields an empty vector.
  std::vector<MofStatement> file() {
    std::vector<MofStatement> statements;
    while (peek().kind != TokenKind::kEnd) statements.push_back(statement());
    return statements;
  }

 private:
  // Relies on tokens_ being non-empty, which tokenizeMof ensures by always appending a kEnd token.
  const Token& peek(std::size_t ahead = 0) const {
    const std::size_t i = pos_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  // The returned reference stays valid because tokens_ is never modified after construction; at
  // the last token pos_ does not move, so repeated takes keep returning kEnd.
  const Token& take() {
    const Token& token = peek();
    if (pos_ < tokens_.size() - 1) ++pos_;
    return token;
  }

  // Builds messages such as "expected ';' after the class body, found 'instance'".
  [[noreturn]] void fail(const Token& at, const std::string& expected) const {
    throw ParseFailure{{at.where, "expected " + expected + ", found " + describeToken(at)}};
  }

  // Comparing the first character is enough because every symbol token is exactly one character
  // long.
  bool isSymbol(char c, std::size_t ahead = 0) const {
    const Token& t = peek(ahead);
    return t.kind == TokenKind::kSymbol && t.text[0] == c;
  }
  // Keywords are matched without regard to case, so "CLASS" and "Instance Of" are accepted.
  bool isWord(const char* word, std::size_t ahead = 0) const {
    const Token& t = peek(ahead);
    return t.kind == TokenKind::kIdentifier && equalsIgnoreCase(t.text, word);
  }
  void expectSymbol(char c, const std::string& context) {
    if (!isSymbol(c)) fail(peek(), "'" + std::string(1, c) + "'" + context);
    take();
  }
  const Token& expectIdentifier(const std::string& what) {
    if (peek().kind != TokenKind::kIdentifier) fail(peek(), what);
    return take();
  }

  MofStatement statement() {
    if (peek().kind == TokenKind::kPragma) return pragma();
    std::vector<MofQualifier> qualifiers;
    // The offset is taken before any qualifiers, so a class's recorded text span starts at its
    // '['.
    const std::size_t begin = peek().where.offset;
    if (isSymbol('[')) qualifiers = qualifierList();
    if (isWord("class")) {
      MofClass declaration = classDeclaration(std::move(qualifiers));
      declaration.begin = begin;
      return declaration;
    }
    if (isWord("instance")) {
      MofInstance instance = instanceBody(std::move(qualifiers), true, 0);
      expectSymbol(';', " after the instance");
      return instance;
    }
    if (isWord("qualifier")) {
      throw ParseFailure{{peek().where, "qualifier declarations are not supported"}};
    }
    // fail never returns, so no return value is needed after it.
    fail(peek(), qualifiers.empty() ? "'class', 'instance of' or '#pragma'"
                                    : "'class' or 'instance of' after the qualifiers");
  }

  MofPragma pragma() {
    MofPragma result;
    result.where = take().where;
    result.name = lowerCaseAscii(expectIdentifier("a pragma name after '#pragma'").text);
    if (isSymbol('(')) {
      take();
      if (!isSymbol(')')) {
        for (;;) {
          // A bare word other than TRUE, FALSE or NULL becomes a string argument, so NOFAIL in
          // deleteinstance("p", NOFAIL) arrives as the string "NOFAIL". Everything else goes
          // through constant, so lists and aliases are refused here.
          if (peek().kind == TokenKind::kIdentifier && !isWord("TRUE") && !isWord("FALSE") &&
              !isWord("NULL")) {
            MofValue word;
            word.kind = MofValue::Kind::kString;
            word.where = peek().where;
            // Identifier bytes are always ASCII, so widening them byte by byte is exact.
            for (char c : take().text) word.text += static_cast<WCHAR>(c);
            result.arguments.push_back(std::move(word));
          } else {
            result.arguments.push_back(constant(0));
          }
          if (!isSymbol(',')) break;
          take();
        }
      }
      expectSymbol(')', " to close the pragma's arguments");
    }
    return result;
  }

  // Requires at least one qualifier, so "[]" fails with "expected a qualifier name".
  std::vector<MofQualifier> qualifierList() {
    std::vector<MofQualifier> qualifiers;
    take();  // [
    for (;;) {
      MofQualifier q;
      q.where = peek().where;
      q.name = expectIdentifier("a qualifier name").text;
      // Every qualifier starts out propagating to subclasses; the flavors after ':' then adjust
      // that.
      q.flavor = WBEM_FLAVOR_FLAG_PROPAGATE_TO_DERIVED_CLASS;
      if (isSymbol('(')) {
        take();
        // The parenthesized form takes a single constant, so an alias or a nested instance is
        // refused; the brace form takes a list.
        q.value = constant(0);
        expectSymbol(')', " after the qualifier's value");
      } else if (isSymbol('{')) {
        q.value = list(0);
      }
      if (isSymbol(':')) {
        take();
        if (peek().kind != TokenKind::kIdentifier) fail(peek(), "a qualifier flavor after ':'");
        while (peek().kind == TokenKind::kIdentifier) flavor(q);
      }
      qualifiers.push_back(std::move(q));
      if (isSymbol(']')) break;
      expectSymbol(',', " or ']' in the qualifier list");
    }
    take();  // ]
    return qualifiers;
  }

  void flavor(MofQualifier& q) {
    const Token& t = take();
    if (equalsIgnoreCase(t.text, "ToInstance")) {
      q.flavor |= WBEM_FLAVOR_FLAG_PROPAGATE_TO_INSTANCE;
    } else if (equalsIgnoreCase(t.text, "ToSubclass")) {
      q.flavor |= WBEM_FLAVOR_FLAG_PROPAGATE_TO_DERIVED_CLASS;
    } else if (equalsIgnoreCase(t.text, "NotToInstance")) {
      q.flavor &= ~static_cast<LONG>(WBEM_FLAVOR_FLAG_PROPAGATE_TO_INSTANCE);
    } else if (equalsIgnoreCase(t.text, "NotToSubclass") ||
               equalsIgnoreCase(t.text, "Restricted")) {
      q.flavor &= ~static_cast<LONG>(WBEM_FLAVOR_FLAG_PROPAGATE_TO_DERIVED_CLASS);
    } else if (equalsIgnoreCase(t.text, "DisableOverride")) {
      q.flavor |= WBEM_FLAVOR_NOT_OVERRIDABLE;
    } else if (equalsIgnoreCase(t.text, "EnableOverride")) {
      q.flavor &= ~static_cast<LONG>(WBEM_FLAVOR_NOT_OVERRIDABLE);
    } else if (equalsIgnoreCase(t.text, "Amended")) {
      q.flavor |= WBEM_FLAVOR_AMENDED;
    } else if (!equalsIgnoreCase(t.text, "Translatable")) {
      fail(t, "a qualifier flavor (ToInstance, ToSubclass, Restricted, DisableOverride, ...)");
    }
  }

  MofClass classDeclaration(std::vector<MofQualifier> qualifiers) {
    MofClass result;
    result.qualifiers = std::move(qualifiers);
    result.where = take().where;  // class
    result.name = expectIdentifier("a class name after 'class'").text;
    if (isSymbol(':')) {
      take();
      result.superclass = expectIdentifier("a superclass name after ':'").text;
    }
    expectSymbol('{', " to open the class body");
    while (!isSymbol('}')) {
      // Checking for kEnd here gives the "'}' to close the class body" message instead of a
      // complaint about a missing type.
      if (peek().kind == TokenKind::kEnd) fail(peek(), "'}' to close the class body");
      feature(result);
    }
    take();
    // The offset is read from the token after '}', which expectSymbol then requires to be ';'.
    // With '[' at byte 0 and ';' at byte 40, end is 41, so [begin, end) covers the whole
    // declaration.
    result.end = peek().where.offset + 1;
    expectSymbol(';', " after the class body");
    return result;
  }

  // In "Class ref", the class name comes before the ref keyword. Other type words are lower-cased
  // but not checked here; referenceClass keeps its case.
  MofType typeSpec() {
    MofType type;
    type.where = peek().where;
    const std::string first = expectIdentifier("a type, or a property or method declaration").text;
    if (isWord("ref")) {
      take();
      type.keyword = "ref";
      type.referenceClass = first;
    } else {
      type.keyword = lowerCaseAscii(first);
    }
    return type;
  }

  void feature(MofClass& owner) {
    std::vector<MofQualifier> qualifiers;
    if (isSymbol('[')) qualifiers = qualifierList();
    const SourceLocation where = peek().where;
    MofType type = typeSpec();
    const std::string name = expectIdentifier("a property or method name after the type").text;
    // An opening parenthesis after the name is what makes the feature a method rather than a
    // property.
    if (isSymbol('(')) {
      MofMethod method;
      method.qualifiers = std::move(qualifiers);
      method.returnType = std::move(type);
      method.name = name;
      method.where = where;
      take();
      if (!isSymbol(')')) {
        for (;;) {
          method.parameters.push_back(parameter());
          if (!isSymbol(',')) break;
          take();
        }
      }
      expectSymbol(')', " to close the parameter list");
      expectSymbol(';', " after the method declaration");
      owner.methods.push_back(std::move(method));
      return;
    }
    MofProperty property;
    property.qualifiers = std::move(qualifiers);
    property.type = std::move(type);
    property.name = name;
    property.where = where;
    property.array = arraySuffix();
    if (isSymbol('=')) {
      take();
      property.initializer = initializer(0);
    }
    expectSymbol(';', " after the property declaration");
    owner.properties.push_back(std::move(property));
  }

  // "[]" and "[10]" both just mark an array; the bound is read and dropped.
  bool arraySuffix() {
    if (!isSymbol('[')) return false;
    take();
    if (peek().kind == TokenKind::kInteger) take();
    expectSymbol(']', " to close the array brackets");
    return true;
  }

  MofParameter parameter() {
    MofParameter result;
    if (isSymbol('[')) result.qualifiers = qualifierList();
    result.where = peek().where;
    result.type = typeSpec();
    result.name = expectIdentifier("a parameter name").text;
    result.array = arraySuffix();
    return result;
  }

  // allowAlias is false for embedded instances, so "as $x" there is refused. depth carries the
  // nesting count into every value the instance holds.
  MofInstance instanceBody(std::vector<MofQualifier> qualifiers, bool allowAlias, int depth) {
    MofInstance result;
    result.qualifiers = std::move(qualifiers);
    result.where = take().where;  // instance
    if (!isWord("of")) fail(peek(), "'of' after 'instance'");
    take();
    result.className = expectIdentifier("a class name after 'instance of'").text;
    if (isWord("as")) {
      if (!allowAlias) fail(peek(), "'{' (an embedded instance has no alias)");
      take();
      if (peek().kind != TokenKind::kAlias) fail(peek(), "an alias ($name) after 'as'");
      result.alias = take().text;
    }
    expectSymbol('{', " to open the instance body");
    while (!isSymbol('}')) {
      if (peek().kind == TokenKind::kEnd) fail(peek(), "'}' to close the instance body");
      // Property qualifiers are parsed only so that their syntax is checked; they are not stored.
      if (isSymbol('[')) qualifierList();  // property qualifiers of an instance are not kept
      MofAssignment assignment;
      assignment.where = peek().where;
      assignment.name = expectIdentifier("a property name or '}'").text;
      expectSymbol('=', " after the property name");
      assignment.value = initializer(depth + 1);
      expectSymbol(';', " after the property value");
      result.assignments.push_back(std::move(assignment));
    }
    take();
    return result;
  }

  MofValue initializer(int depth) {
    // Each list adds 1 to the depth and each embedded instance adds 2 (one in initializer, one for
    // its assignments), so at most 32 levels of lists, or about 16 of embedded instances, are
    // allowed.
    if (depth > kMaxNesting) throw ParseFailure{{peek().where, "values nested too deeply"}};
    if (isSymbol('{')) return list(depth);
    if (isWord("instance")) {
      MofValue value;
      value.kind = MofValue::Kind::kInstance;
      value.where = peek().where;
      // A MofValue holds only a pointer to the instance, because MofInstance is incomplete where
      // MofValue is declared.
      value.instance = std::make_shared<MofInstance>(instanceBody({}, false, depth + 1));
      return value;
    }
    if (peek().kind == TokenKind::kAlias) {
      MofValue value;
      value.kind = MofValue::Kind::kAlias;
      value.where = peek().where;
      for (char c : take().text) value.text += static_cast<WCHAR>(c);
      return value;
    }
    return constant(depth);
  }

  // Empty "{}" is allowed. A trailing comma, as in "{1,}", fails, because the '}' is then read as
  // a value.
  MofValue list(int depth) {
    MofValue value;
    value.kind = MofValue::Kind::kList;
    value.where = take().where;  // {
    if (!isSymbol('}')) {
      for (;;) {
        if (isSymbol('{')) fail(peek(), "a value (lists do not nest)");
        value.items.push_back(initializer(depth + 1));
        if (!isSymbol(',')) break;
        take();
      }
    }
    expectSymbol('}', " or ',' in the list");
    return value;
  }

  // The depth argument is not used; constants never nest.
  MofValue constant(int) {
    MofValue value;
    value.where = peek().where;
    if (isSymbol('-') || isSymbol('+')) {
      const bool negative = take().text[0] == '-';
      if (peek().kind == TokenKind::kInteger) {
        value.kind = MofValue::Kind::kInteger;
        const Token& number = take();
        value.magnitude = number.integer;
        // "-0" is stored without the sign, so integer zero is never negative.
        value.negative = negative && number.integer != 0;
        return value;
      }
      if (peek().kind == TokenKind::kReal) {
        value.kind = MofValue::Kind::kReal;
        value.real = negative ? -take().real : take().real;
        return value;
      }
      // A sign must be followed by a number; "-TRUE" and "-'a'" fail here.
      fail(peek(), "a number after the sign");
    }
    switch (peek().kind) {
      case TokenKind::kInteger:
        value.kind = MofValue::Kind::kInteger;
        value.magnitude = take().integer;
        return value;
      case TokenKind::kReal:
        value.kind = MofValue::Kind::kReal;
        value.real = take().real;
        return value;
      case TokenKind::kString:
        value.kind = MofValue::Kind::kString;
        while (peek().kind == TokenKind::kString) value.text += take().stringValue;
        return value;
      case TokenKind::kChar:
        value.kind = MofValue::Kind::kChar;
        value.text = take().stringValue;
        return value;
      case TokenKind::kIdentifier:
        if (isWord("TRUE") || isWord("FALSE")) {
          value.kind = MofValue::Kind::kBoolean;
          value.boolean = isWord("TRUE");
          take();
          return value;
        }
        // NULL leaves the value's kind at its default, kNull.
        if (isWord("NULL")) {
          take();
          return value;
        }
        break;
      default:
        break;
    }
    // Any other identifier, such as an unquoted word, ends the parse here.
    fail(peek(), "a value (a number, a string, TRUE, FALSE, NULL, an alias or a list)");
  }

  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
};

}  // namespace

// The whole text is tokenized before parsing starts, so a lexical error anywhere is reported
// first, converted to a MofSyntaxError with the same location and message.
std::variant<std::vector<MofStatement>, MofSyntaxError> parseMof(std::string_view source) {
  auto tokens = tokenizeMof(source);
  if (auto* error = std::get_if<LexError>(&tokens))
    return MofSyntaxError{error->where, error->message};
  try {
    return Parser(std::move(std::get<std::vector<Token>>(tokens))).file();
  } catch (const ParseFailure& failure) {
    return failure.error;
  }
}

}  // namespace tessel::cim
