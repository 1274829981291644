// The syntax of the MOF subset the object manager compiles:
//
//   #pragma namespace("\\\\.\\root\\cimv2")     #pragma deleteinstance("path", NOFAIL)
//   #pragma autorecover                          #pragma locale("ms_409")
//   [qualifiers] class Name [: Super] { [qualifiers] type Name[] = value; ...
//                                      [qualifiers] type Method([in] type p, ...); };
//   [qualifiers] instance of Class [as $alias] { Property = value; ... };
//
// Values are numbers, strings (adjacent strings join), characters, TRUE,
// FALSE, NULL, aliases, {lists} and embedded "instance of" blocks.  The
// parser builds the statements; what they mean is the compiler's matter.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cim/internal/mof_lexer.h"

namespace tessel::cim {

struct MofInstance;

struct MofValue {
  enum class Kind { kNull, kInteger, kReal, kString, kChar, kBoolean, kAlias, kList, kInstance };
  Kind kind = Kind::kNull;
  SourceLocation where;
  bool negative = false;                  // kInteger: the sign
  unsigned long long magnitude = 0;       // kInteger
  double real = 0;                        // kReal, sign applied
  WideString text;                        // kString, kChar, kAlias (the name)
  bool boolean = false;                   // kBoolean
  std::vector<MofValue> items;            // kList
  std::shared_ptr<MofInstance> instance;  // kInstance
};

struct MofQualifier {
  std::string name;
  std::optional<MofValue> value;  // none: the qualifier stands for TRUE
  LONG flavor = 0;
  SourceLocation where;
};

struct MofType {
  std::string keyword;         // sint32 ... object, or "void" for a method
  std::string referenceClass;  // non-empty for "Class ref"
  SourceLocation where;
};

struct MofProperty {
  std::vector<MofQualifier> qualifiers;
  MofType type;
  std::string name;
  bool array = false;
  std::optional<MofValue> initializer;
  SourceLocation where;
};

struct MofParameter {
  std::vector<MofQualifier> qualifiers;
  MofType type;
  std::string name;
  bool array = false;
  SourceLocation where;
};

struct MofMethod {
  std::vector<MofQualifier> qualifiers;
  MofType returnType;
  std::string name;
  std::vector<MofParameter> parameters;
  SourceLocation where;
};

struct MofClass {
  std::vector<MofQualifier> qualifiers;
  std::string name;
  std::string superclass;
  std::vector<MofProperty> properties;
  std::vector<MofMethod> methods;
  SourceLocation where;
  // The declaration's text, qualifiers to the closing ';', as byte offsets
  // into the parsed text.
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct MofAssignment {
  std::string name;
  MofValue value;
  SourceLocation where;
};

struct MofInstance {
  std::vector<MofQualifier> qualifiers;
  std::string className;
  std::string alias;
  std::vector<MofAssignment> assignments;
  SourceLocation where;
};

struct MofPragma {
  std::string name;  // lower case
  std::vector<MofValue> arguments;
  SourceLocation where;
};

using MofStatement = std::variant<MofPragma, MofClass, MofInstance>;

struct MofSyntaxError {
  SourceLocation where;
  std::string message;
};

// The statements of `source` (UTF-8), or the first lexical or syntax error
// with what was expected and what was found instead.
std::variant<std::vector<MofStatement>, MofSyntaxError> parseMof(std::string_view source);

}  // namespace tessel::cim
