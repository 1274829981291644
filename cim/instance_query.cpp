// Reading, checking and evaluating WQL data queries for instances.
#include "cim/instance_query.h"

#include <charconv>
#include <cmath>

#include "cim/cim_types.h"
#include "cim/internal/wql_scanner.h"
#include "cim/object_path.h"
#include "common/ascii.h"
#include "common/text_conversion.h"

namespace tessel::cim {

namespace {

using Kind = QueryCondition::Kind;
using Operator = QueryCondition::Operator;

// Parentheses and NOTs nest no deeper than this: a query is read
// recursively, and a client's query must not exhaust the stack.
constexpr int kMaxDepth = 64;

// Names a select list may carry though no class declares them. checkInstanceQuery accepts them
// there, while checkCondition uses this list only to word its refusal of those a condition may not
// test.
const char* const kSystemProperties[] = {
    "__GENUS",          "__CLASS",      "__SUPERCLASS", "__DYNASTY",   "__RELPATH",
    "__PROPERTY_COUNT", "__DERIVATION", "__SERVER",     "__NAMESPACE", "__PATH",
};

// The system properties a condition may test: those the class alone gives.
const char* const kTestableSystemProperties[] = {"__CLASS", "__SUPERCLASS", "__DYNASTY"};

// The test ignores case and widens each narrow entry on every call. It scans the whole array, so a
// miss costs N comparisons.
template <std::size_t N>
bool listed(const char* const (&names)[N], WideView name) {
  for (const char* item : names) {
    if (equalsIgnoreCase(widen(item), name)) return true;
  }
  return false;
}

// A recursive-descent reader over one WqlScanner. Each rule writes into its out-parameter and
// returns false once fail has recorded the first problem in error_, so the first failure ends the
// read and its message is what read returns. OR binds loosest, then AND, then NOT and parentheses,
// then a single predicate.
class QueryReader {
 public:
  explicit QueryReader(WideView text) : scanner_(text) {}

  // The clauses must come in this order. The select list is either "*", which leaves properties
  // empty, or one or more comma-separated names. Text left after the optional WHERE fails, so
  // "SELECT * FROM A B" is refused rather than read as class A.
  std::variant<InstanceQuery, std::string> read() {
    InstanceQuery query;
    if (!scanner_.keyword("SELECT")) return failure("SELECT");
    if (!scanner_.symbol("*")) {
      do {
        WideString name = scanner_.identifier();
        if (name.empty()) return failure("'*' or a property name");
        query.properties.push_back(std::move(name));
      } while (scanner_.symbol(","));
    }
    if (!scanner_.keyword("FROM")) return failure("FROM");
    query.className = scanner_.identifier();
    if (query.className.empty()) return failure("a class name");
    if (scanner_.keyword("WHERE")) {
      QueryCondition condition;
      // error_ has already been set by fail somewhere in the descent.
      if (!disjunction(&condition, 0)) return error_;
      query.where = std::move(condition);
    }
    if (!scanner_.atEnd()) return failure("the end of the query");
    return query;
  }

 private:
  // Stores the message through fail and hands the same text back, so read can return it as the
  // variant's string.
  std::string failure(const char* what) {
    fail(what);
    return error_;
  }

  // Records what was expected where; false.
  bool fail(const char* what) {
    error_ = scanner_.expected(what);
    return false;
  }

  // The shared loop behind OR and AND. When the keyword does not follow the first operand, that
  // operand stands alone unwrapped, so a kAnd or kOr node always holds two or more terms. "a AND b
  // AND c" becomes one kAnd with three terms, not nested pairs. depth is passed through unchanged;
  // only NOT and parentheses deepen it.
  bool combine(Kind kind, QueryCondition* out, int depth,
               bool (QueryReader::*operand)(QueryCondition*, int), const char* word) {
    QueryCondition first;
    if (!(this->*operand)(&first, depth)) return false;
    if (!scanner_.keyword(word)) {
      *out = std::move(first);
      return true;
    }
    QueryCondition combined;
    combined.kind = kind;
    combined.terms.push_back(std::move(first));
    do {
      QueryCondition next;
      if (!(this->*operand)(&next, depth)) return false;
      combined.terms.push_back(std::move(next));
    } while (scanner_.keyword(word));
    *out = std::move(combined);
    return true;
  }

  bool disjunction(QueryCondition* out, int depth) {
    return combine(Kind::kOr, out, depth, &QueryReader::conjunction, "OR");
  }

  bool conjunction(QueryCondition* out, int depth) {
    return combine(Kind::kAnd, out, depth, &QueryReader::unary, "AND");
  }

  // The depth check comes before anything is consumed, so NOT chains and nested parentheses both
  // count toward kMaxDepth. At 64 the read stops with a message instead of recursing. "NOT NOT a"
  // gives a kNot whose single term is another kNot.
  bool unary(QueryCondition* out, int depth) {
    if (depth >= kMaxDepth) return fail("a condition nested less deeply");
    if (scanner_.keyword("NOT")) {
      QueryCondition operand;
      if (!unary(&operand, depth + 1)) return false;
      out->kind = Kind::kNot;
      out->terms.push_back(std::move(operand));
      return true;
    }
    if (scanner_.symbol("(")) {
      if (!disjunction(out, depth + 1)) return false;
      // fail returns false, so a missing ")" makes the whole expression false after the message is
      // recorded.
      return scanner_.symbol(")") || fail("')'");
    }
    return predicate(out);
  }

  // The first entry the scanner accepts wins. The two-character operators are listed ahead of "=",
  // "<" and ">".
  std::optional<Operator> comparison() {
    static const struct {
      const char* symbol;
      Operator op;
    } kOperators[] = {
        {"<=", Operator::kLessOrEqual}, {">=", Operator::kGreaterOrEqual},
        {"<>", Operator::kNotEqual},    {"!=", Operator::kNotEqual},
        {"=", Operator::kEqual},        {"<", Operator::kLess},
        {">", Operator::kGreater},
    };
    for (const auto& entry : kOperators) {
      if (scanner_.symbol(entry.symbol)) return entry.op;
    }
    return std::nullopt;
  }

  // A literal, or nothing; `null` is set for NULL.
  std::optional<QueryLiteral> literal(bool* null) {
    *null = false;
    if (auto text = scanner_.quoted()) {
      return QueryLiteral{QueryLiteral::Kind::kString, std::move(*text), false};
    }
    if (auto number = scanner_.number()) {
      return QueryLiteral{number->real ? QueryLiteral::Kind::kReal : QueryLiteral::Kind::kInteger,
                          std::move(number->text), false};
    }
    if (scanner_.keyword("TRUE")) return QueryLiteral{QueryLiteral::Kind::kBoolean, {}, true};
    if (scanner_.keyword("FALSE")) return QueryLiteral{QueryLiteral::Kind::kBoolean, {}, false};
    if (scanner_.keyword("NULL")) *null = true;
    return std::nullopt;
  }

  // The operator that keeps a test true when its sides are swapped: "5 < X" is stored as "X > 5".
  // Equal and not-equal are symmetric and come back unchanged.
  static Operator reversed(Operator op) {
    switch (op) {
      case Operator::kLess:
        return Operator::kGreater;
      case Operator::kGreater:
        return Operator::kLess;
      case Operator::kLessOrEqual:
        return Operator::kGreaterOrEqual;
      case Operator::kGreaterOrEqual:
        return Operator::kLessOrEqual;
      default:
        return op;
    }
  }

  // Three forms are read: literal op property, property IS [NOT] NULL, and property op literal.
  // The first form is stored with its operator reversed, so evaluation always reads property op
  // literal.
  bool predicate(QueryCondition* out) {
    bool null = false;
    if (auto first = literal(&null)) {
      // literal op property: the same test with the sides exchanged.
      const auto op = comparison();
      if (!op) return fail("a comparison operator");
      out->property = scanner_.identifier();
      if (out->property.empty()) return fail("a property name");
      out->kind = Kind::kCompare;
      out->op = reversed(*op);
      out->literal = std::move(*first);
      return true;
    }
    // null set here means NULL opened the predicate, where only a literal or a property may stand.
    if (null) return fail("a property name (NULL is tested with IS [NOT] NULL)");
    out->property = scanner_.identifier();
    if (out->property.empty()) return fail("a condition");
    if (scanner_.keyword("IS")) {
      // A NOT right after IS selects kIsNotNull. NULL must still follow in either case.
      out->kind = scanner_.keyword("NOT") ? Kind::kIsNotNull : Kind::kIsNull;
      if (!scanner_.keyword("NULL")) return fail("NULL after IS");
      return true;
    }
    const auto op = comparison();
    if (!op) return fail("a comparison operator or IS");
    auto second = literal(&null);
    if (!second) {
      return fail(null ? "a literal (NULL is tested with IS [NOT] NULL)" : "a literal");
    }
    out->kind = Kind::kCompare;
    out->op = *op;
    out->literal = std::move(*second);
    return true;
  }

  WqlScanner scanner_;
  std::string error_;
};

// How a property's values compare.
enum class Domain { kString, kNumber, kBoolean, kNone };

// Any array has no comparable domain, whatever its element type. Strings, date-times and
// references compare as text. Embedded objects have no domain. Every other base type is treated as
// a number.
Domain domainOf(CIMTYPE type) {
  if (isArrayType(type)) return Domain::kNone;
  switch (baseType(type)) {
    case CIM_STRING:
    case CIM_DATETIME:
    case CIM_REFERENCE:
      return Domain::kString;
    case CIM_BOOLEAN:
      return Domain::kBoolean;
    case CIM_OBJECT:
      return Domain::kNone;
    default:
      return Domain::kNumber;
  }
}

// A number exactly as an integer (sign and magnitude) where it is one,
// otherwise as a real.
struct Number {
  // When integer is set, negative and magnitude hold the value exactly and real is unused.
  // Otherwise only real counts.
  bool integer = true;
  bool negative = false;
  ULONGLONG magnitude = 0;
  double real = 0;

  static Number ofSigned(LONGLONG v) {
    Number n;
    n.negative = v < 0;
    // Subtracting in unsigned arithmetic gives the magnitude even for the most negative LONGLONG,
    // whose signed negation would overflow: -9223372036854775808 yields 9223372036854775808.
    n.magnitude = v < 0 ? 0ULL - static_cast<ULONGLONG>(v) : static_cast<ULONGLONG>(v);
    return n;
  }
  static Number ofUnsigned(ULONGLONG v) {
    Number n;
    n.magnitude = v;
    return n;
  }
  static Number ofReal(double v) {
    Number n;
    n.integer = false;
    n.real = v;
    return n;
  }
  // Magnitudes above 2^53 can lose precision here; this is used only when at least one side is a
  // real.
  double asReal() const {
    if (!integer) return real;
    const double m = static_cast<double>(magnitude);
    return negative ? -m : m;
  }
};

// -1, 0 or 1; nothing when a real is not a number.
std::optional<int> compareNumbers(const Number& a, const Number& b) {
  // Two integers compare exactly, by sign and then by magnitude; zeros are equal whatever their
  // sign flag. For -3 against 2 the signs differ, giving -1. For -3 against -5, magnitude 3 < 5
  // gives -1, negated to 1. Mixed or real pairs compare as doubles, and NaN yields nothing, so
  // every operator, including <>, then fails.
  if (a.integer && b.integer) {
    if (a.magnitude == 0 && b.magnitude == 0) return 0;
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    const int byMagnitude = a.magnitude < b.magnitude ? -1 : (a.magnitude > b.magnitude ? 1 : 0);
    return a.negative ? -byMagnitude : byMagnitude;
  }
  const double x = a.asReal();
  const double y = b.asReal();
  if (std::isnan(x) || std::isnan(y)) return std::nullopt;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The number that `text` writes (decimal, optionally signed, with an
// optional fraction and exponent); nothing when it writes none.
std::optional<Number> numberOfText(WideView text) {
  // Text beyond ASCII is not a number; from_chars works on narrow characters.
  std::string narrow;
  for (const WCHAR c : text) {
    if (c > 0x7F) return std::nullopt;
    narrow.push_back(static_cast<char>(c));
  }
  if (narrow.empty()) return std::nullopt;
  const bool negative = narrow[0] == '-';
  const std::size_t digits = (narrow[0] == '-' || narrow[0] == '+') ? 1 : 0;
  const char* begin = narrow.data() + digits;
  const char* end = narrow.data() + narrow.size();
  ULONGLONG magnitude = 0;
  // First the text is tried as an unsigned whole number, with the sign stripped by hand. "-0"
  // comes out non-negative. Text such as "1.5" stops at '.', and a value above ULONGLONG's range
  // reports an error; both fall through to the real parse. The begin != end check refuses a lone
  // sign.
  const auto whole = std::from_chars(begin, end, magnitude);
  if (whole.ec == std::errc() && whole.ptr == end && begin != end) {
    Number n;
    n.negative = negative && magnitude != 0;
    n.magnitude = magnitude;
    return n;
  }
  double real = 0;
  // The general format takes a fraction and an exponent, so "2.5e3" gives 2500. The sign stripped
  // above is applied afterward.
  const auto parsed = std::from_chars(begin, end, real, std::chars_format::general);
  if (parsed.ec != std::errc() || parsed.ptr != end || begin == end) return std::nullopt;
  return Number::ofReal(negative ? -real : real);
}

// String literals are read as numbers as well, so X = "12" against a number property compares with
// 12. TRUE and FALSE become 1 and 0.
std::optional<Number> numberOfLiteral(const QueryLiteral& literal) {
  switch (literal.kind) {
    case QueryLiteral::Kind::kInteger:
    case QueryLiteral::Kind::kReal:
    case QueryLiteral::Kind::kString:
      return numberOfText(literal.text);
    case QueryLiteral::Kind::kBoolean:
      return Number::ofUnsigned(literal.boolean ? 1 : 0);
  }
  return std::nullopt;
}

// The number a property of CIM type `type` holds in `value`, read by the
// automation type WMI carries it in.
std::optional<Number> numberOfValue(const VARIANT& value, CIMTYPE type) {
  // VT_I2 carrying a char16 is read unsigned, so 0xFFFF is 65535, not -1. VT_I4 carrying a uint32
  // is reinterpreted the same way, so a stored -1 reads as 4294967295. 64-bit values that arrive
  // as BSTR text are parsed as unsigned or signed by CIM type. A null BSTR, unreadable text or any
  // other variant type gives nothing, which makes the comparison false.
  const CIMTYPE base = baseType(type);
  switch (value.vt) {
    case VT_I1:
      return Number::ofSigned(value.cVal);
    case VT_UI1:
      return Number::ofUnsigned(value.bVal);
    case VT_I2:
      return base == CIM_CHAR16 ? Number::ofUnsigned(static_cast<USHORT>(value.iVal))
                                : Number::ofSigned(value.iVal);
    case VT_UI2:
      return Number::ofUnsigned(value.uiVal);
    case VT_I4:
      return base == CIM_UINT32 ? Number::ofUnsigned(static_cast<ULONG>(value.lVal))
                                : Number::ofSigned(value.lVal);
    case VT_UI4:
      return Number::ofUnsigned(value.ulVal);
    case VT_I8:
      return Number::ofSigned(value.llVal);
    case VT_UI8:
      return Number::ofUnsigned(value.ullVal);
    case VT_R4:
      return Number::ofReal(value.fltVal);
    case VT_R8:
      return Number::ofReal(value.dblVal);
    case VT_BSTR: {
      if (value.bstrVal == nullptr) return std::nullopt;
      const WideView text(value.bstrVal, SysStringLen(value.bstrVal));
      if (base == CIM_UINT64) {
        if (const auto v = parseUint64(text)) return Number::ofUnsigned(*v);
      } else if (const auto v = parseSint64(text)) {
        return Number::ofSigned(*v);
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// Maps a three-way order onto the operator. compare also feeds it the difference of two booleans
// as 0 or 1, which is always -1, 0 or 1.
bool holds(Operator op, int order) {
  switch (op) {
    case Operator::kEqual:
      return order == 0;
    case Operator::kNotEqual:
      return order != 0;
    case Operator::kLess:
      return order < 0;
    case Operator::kGreater:
      return order > 0;
    case Operator::kLessOrEqual:
      return order <= 0;
    case Operator::kGreaterOrEqual:
      return order >= 0;
  }
  return false;
}

// The value of a system property a condition may test.
std::optional<WideString> systemValue(const ClassDefinition& definition, WideView name) {
  WideString value;
  if (equalsIgnoreCase(name, WIDE("__CLASS"))) {
    value = definition.name;
  } else if (equalsIgnoreCase(name, WIDE("__SUPERCLASS"))) {
    value = definition.superclass;
  } else {
    value = definition.dynasty();
  }
  if (value.empty()) return std::nullopt;
  return value;
}

// A name the class does not declare compares only if it is a testable system property, and then as
// text, ignoring case. A null property value fails every operator, including <>. For booleans the
// literal counts as 0 only when it is the integer zero, and the order is actual minus expected: a
// TRUE property against literal 0 gives 1 - 0 = 1, so ">" holds.
bool compare(const QueryCondition& condition, const ObjectState& instance) {
  const ClassDefinition& definition = *instance.definition;
  const int index = definition.findProperty(condition.property);
  if (index < 0) {
    if (!listed(kTestableSystemProperties, condition.property)) return false;
    const auto value = systemValue(definition, condition.property);
    if (!value) return false;
    return holds(condition.op, compareIgnoreCase(*value, condition.literal.text));
  }
  const Value& value = instance.values[static_cast<std::size_t>(index)];
  if (value.isNull()) return false;
  const CIMTYPE type = definition.properties[static_cast<std::size_t>(index)].type;
  switch (domainOf(type)) {
    case Domain::kString: {
      const auto text = value.asString();
      return text && holds(condition.op, compareIgnoreCase(*text, condition.literal.text));
    }
    case Domain::kBoolean: {
      if (value.type() != VT_BOOL) return false;
      const int actual = value.variant().boolVal != VARIANT_FALSE ? 1 : 0;
      const auto wanted = numberOfLiteral(condition.literal);
      if (!wanted) return false;
      const int expected = wanted->integer && wanted->magnitude == 0 ? 0 : 1;
      return holds(condition.op, actual - expected);
    }
    case Domain::kNumber: {
      const auto actual = numberOfValue(value.variant(), type);
      const auto wanted = numberOfLiteral(condition.literal);
      if (!actual || !wanted) return false;
      const auto order = compareNumbers(*actual, *wanted);
      return order && holds(condition.op, *order);
    }
    case Domain::kNone:
      return false;
  }
  return false;
}

// AND and OR stop at the first term that decides them, going left to right. IS [NOT] NULL on an
// undeclared name asks systemValue. NOT of a comparison against a null property is true, because
// that comparison is false.
bool evaluate(const QueryCondition& condition, const ObjectState& instance) {
  switch (condition.kind) {
    case Kind::kCompare:
      return compare(condition, instance);
    case Kind::kIsNull:
    case Kind::kIsNotNull: {
      const int index = instance.definition->findProperty(condition.property);
      const bool null = index < 0
                            ? !systemValue(*instance.definition, condition.property).has_value()
                            : instance.values[static_cast<std::size_t>(index)].isNull();
      return null == (condition.kind == Kind::kIsNull);
    }
    case Kind::kAnd:
      for (const QueryCondition& term : condition.terms) {
        if (!evaluate(term, instance)) return false;
      }
      return true;
    case Kind::kOr:
      for (const QueryCondition& term : condition.terms) {
        if (evaluate(term, instance)) return true;
      }
      return false;
    case Kind::kNot:
      return !evaluate(condition.terms.front(), instance);
  }
  return false;
}

std::string quotedName(WideView name) {
  return "'" + wideToUtf8(WideString(name)) + "'";
}

// Returns the first problem met, walking terms left to right, or an empty string. IS [NOT] NULL on
// a declared property always passes, arrays and embedded objects included, since only comparisons
// are checked by domain. A boolean property accepts TRUE, FALSE or the integer 0 or 1. A number
// property accepts any literal numberOfText reads, strings included: X = "12" passes, X = "abc"
// does not.
std::string checkCondition(const QueryCondition& condition, const ClassDefinition& definition) {
  if (condition.kind == Kind::kAnd || condition.kind == Kind::kOr || condition.kind == Kind::kNot) {
    for (const QueryCondition& term : condition.terms) {
      std::string problem = checkCondition(term, definition);
      if (!problem.empty()) return problem;
    }
    return {};
  }
  const int index = definition.findProperty(condition.property);
  const std::string where = " in the WHERE clause";
  if (index < 0) {
    if (listed(kTestableSystemProperties, condition.property)) {
      if (condition.kind == Kind::kCompare &&
          condition.literal.kind != QueryLiteral::Kind::kString) {
        return quotedName(condition.property) + " is compared with a string";
      }
      return {};
    }
    if (listed(kSystemProperties, condition.property)) {
      return "the system property " + quotedName(condition.property) +
             " cannot be tested (only __CLASS, __SUPERCLASS and __DYNASTY)";
    }
    return quotedName(condition.property) + where + " is not a property of " +
           wideToUtf8(definition.name);
  }
  if (condition.kind != Kind::kCompare) return {};
  const PropertyDefinition& property = definition.properties[static_cast<std::size_t>(index)];
  const std::string name = quotedName(property.name);
  const QueryLiteral& literal = condition.literal;
  switch (domainOf(property.type)) {
    case Domain::kNone:
      return name + " is an array or an embedded object and is only tested " + "with IS [NOT] NULL";
    case Domain::kString:
      if (literal.kind != QueryLiteral::Kind::kString) {
        return name + " is compared with a string";
      }
      return {};
    case Domain::kBoolean:
      if (literal.kind == QueryLiteral::Kind::kBoolean) return {};
      if (literal.kind == QueryLiteral::Kind::kInteger) {
        const auto value = numberOfText(literal.text);
        if (value && value->integer && value->magnitude <= 1 && !value->negative) return {};
      }
      return name + " is compared with TRUE or FALSE";
    case Domain::kNumber:
      if (literal.kind == QueryLiteral::Kind::kBoolean || !numberOfLiteral(literal)) {
        return name + " is compared with a number, not " +
               (literal.kind == QueryLiteral::Kind::kBoolean
                    ? std::string(literal.boolean ? "TRUE" : "FALSE")
                    : "'" + wideToUtf8(literal.text) + "'");
      }
      return {};
  }
  return {};
}

}  // namespace

std::variant<InstanceQuery, std::string> parseInstanceQuery(WideView text) {
  return QueryReader(text).read();
}

// The select list may name any system property. The WHERE clause is limited to the three testable
// ones by checkCondition.
std::string checkInstanceQuery(const InstanceQuery& query, const ClassDefinition& definition) {
  for (const WideString& name : query.properties) {
    if (definition.findProperty(name) < 0 && !listed(kSystemProperties, name)) {
      return quotedName(name) + " in the select list is not a property of " +
             wideToUtf8(definition.name);
    }
  }
  return query.where ? checkCondition(*query.where, definition) : std::string();
}

// A query naming a class that lookup cannot find yields the empty string, the same answer as a
// query that fits.
std::string instanceQueryProblem(WideView text, const std::function<ClassPtr(WideView)>& lookup) {
  auto parsed = parseInstanceQuery(text);
  if (auto* message = std::get_if<std::string>(&parsed)) return *message;
  const InstanceQuery& query = std::get<InstanceQuery>(parsed);
  const ClassPtr definition = lookup(query.className);
  return definition ? checkInstanceQuery(query, *definition) : std::string();
}

// A query without WHERE matches every instance.
bool instanceMatches(const InstanceQuery& query, const ObjectState& instance) {
  return !query.where || evaluate(*query.where, instance);
}

QueryProjection::QueryProjection(const InstanceQuery& query) : properties_(query.properties) {}

// SELECT * returns the instance untouched. Otherwise keys are always kept. The reduced class is
// cached by folded name, and a cache entry equal to the instance's own definition means nothing is
// dropped. Values are taken in declaration order with the same predicate used to build the copy,
// so they line up with reduced->properties. For key Id with properties Name and Size, "SELECT
// Size" leaves Id and Size. instance.values must be positioned as full.properties.
ObjectState QueryProjection::apply(ObjectState instance) {
  if (properties_.empty()) return instance;
  const ClassDefinition& full = *instance.definition;
  auto selected = [&](const PropertyDefinition& property) {
    if (property.isKey()) return true;
    for (const WideString& name : properties_) {
      if (equalsIgnoreCase(name, property.name)) return true;
    }
    return false;
  };
  ClassPtr& reduced = reduced_[lowerCaseAscii(full.name)];
  if (!reduced) {
    // Built once per class; a class whose every property is kept stays as
    // it is.
    auto copy = std::make_shared<ClassDefinition>(full);
    copy->properties.clear();
    for (const PropertyDefinition& property : full.properties) {
      if (selected(property)) copy->properties.push_back(property);
    }
    reduced = copy->properties.size() == full.properties.size() ? instance.definition
                                                                : ClassPtr(std::move(copy));
  }
  if (reduced == instance.definition) return instance;
  std::vector<Value> values;
  values.reserve(reduced->properties.size());
  for (std::size_t i = 0; i < full.properties.size(); ++i) {
    if (selected(full.properties[i])) values.push_back(std::move(instance.values[i]));
  }
  instance.definition = reduced;
  instance.values = std::move(values);
  return instance;
}

}  // namespace tessel::cim
