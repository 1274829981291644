// The data queries the object manager answers, in WQL:
//
//   SELECT * | <property>[, <property>...] FROM <class> [WHERE <condition>]
//
// where a condition compares a property with a literal (=, <>, !=, <, >,
// <=, >=; the literal on either side), tests it with IS [NOT] NULL, and
// combines such tests with AND, OR, NOT and parentheses.  Literals are
// strings in single or double quotes (a backslash takes the next character
// as it is), integers, reals, TRUE and FALSE.  Keywords, class and property
// names in any letter case.
//
// Evaluation follows WMI: strings (and date-times and references) compare
// without regard to case, numbers by value whatever their width or
// signedness, a string literal compared with a number property is read as a
// number; a comparison with a property that has no value is false.  Of the
// system properties, __CLASS, __SUPERCLASS and __DYNASTY may be tested;
// any may be selected.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cim/object_state.h"

namespace tessel::cim {

struct QueryLiteral {
  enum class Kind { kString, kInteger, kReal, kBoolean };
  Kind kind = Kind::kString;
  WideString text;  // a string's contents, a number's digits
  bool boolean = false;
};

struct QueryCondition {
  enum class Kind { kCompare, kIsNull, kIsNotNull, kAnd, kOr, kNot };
  enum class Operator { kEqual, kNotEqual, kLess, kGreater, kLessOrEqual, kGreaterOrEqual };
  Kind kind = Kind::kCompare;
  WideString property;                // kCompare, kIsNull, kIsNotNull
  Operator op = Operator::kEqual;     // kCompare: property op literal
  QueryLiteral literal;               // kCompare
  std::vector<QueryCondition> terms;  // kAnd, kOr (two or more), kNot (one)
};

struct InstanceQuery {
  WideString className;
  std::vector<WideString> properties;  // empty for SELECT *
  std::optional<QueryCondition> where;
};

// The parsed query, or a message saying what was expected where.
std::variant<InstanceQuery, std::string> parseInstanceQuery(WideView text);

// Whether `query` fits `definition`, the class it names: every selected and
// tested property is one of the class's (or a system property where one is
// allowed), no array or embedded object is compared, and every literal has
// a type the property can be compared with.  An empty string when it fits,
// the reason otherwise.
std::string checkInstanceQuery(const InstanceQuery& query, const ClassDefinition& definition);

// Why the query `text` cannot run, for a person to read: the parser's
// message, or what does not fit the class that `lookup` finds for its
// name; empty when nothing is wrong (or the class is unknown).
std::string instanceQueryProblem(WideView text, const std::function<ClassPtr(WideView)>& lookup);

// Whether `instance` satisfies the query's WHERE condition (any instance
// when there is none).  The query must have passed checkInstanceQuery for
// the instance's class or a superclass of it.
bool instanceMatches(const InstanceQuery& query, const ObjectState& instance);

// The instances a query hands out: with a select list, each carries only
// the selected properties and the keys (so that its path stays whole), as
// an object of a reduced copy of its class made once per class.
class QueryProjection {
 public:
  explicit QueryProjection(const InstanceQuery& query);

  ObjectState apply(ObjectState instance);

 private:
  std::vector<WideString> properties_;
  std::map<WideString, ClassPtr> reduced_;  // by the folded class name
};

}  // namespace tessel::cim
