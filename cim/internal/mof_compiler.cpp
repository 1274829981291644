// The checks and loading of the MOF compiler.  A file is first turned into a
// list of actions against a staged view of the repository (what the file has
// defined so far over what was there before); the actions are applied only
// when the whole file has passed.
#include "cim/internal/mof_compiler.h"

#include <map>
#include <set>

#include "cim/cim_types.h"
#include "cim/event_query.h"
#include "cim/internal/mof_parser.h"
#include "cim/object_path.h"
#include "common/com_ptr.h"
#include "common/errors.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"

namespace tessel::cim {

namespace {

// The failure that ends a compilation: `failAt` throws it and `compileMof` copies its location and
// message into the returned `MofError`. Errors raised during `commit` carry a default-constructed
// location.
struct CompileFailure {
  SourceLocation where;
  std::string message;
};

// Every check stops at its first failure. Actions only reach the repository in `commit`, so a
// failure raised while `run` is checking the file leaves the repository untouched.
[[noreturn]] void failAt(SourceLocation where, std::string message) {
  throw CompileFailure{where, std::move(message)};
}

// Wraps a name in single quotes for error messages. The wide overload converts the name to UTF-8
// first.
std::string quoted(const std::string& name) {
  return "'" + name + "'";
}
std::string quoted(const WideString& name) {
  return "'" + wideToUtf8(name) + "'";
}

// UTF-8 text of a file that may be UTF-8 with a byte-order mark or UTF-16.
std::string sourceText(std::string_view source) {
  // Casting to unsigned char makes the comparisons with 0xEF, 0xFF and so on work whether or not
  // `char` is signed.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(source[i]); };
  // A UTF-8 byte-order mark is dropped and the rest is returned unchanged.
  if (source.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    return std::string(source.substr(3));
  }
  // FF FE marks UTF-16 little-endian and FE FF marks big-endian. For example, FF FE 41 00 reads as
  // the single unit 0x0041.
  if (source.size() >= 2 &&
      ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
    const bool little = byte(0) == 0xFF;
    WideString wide;
    // The loop reads whole pairs after the two-byte mark, so a trailing odd byte is dropped.
    for (std::size_t i = 2; i + 1 < source.size(); i += 2) {
      const unsigned unit =
          little ? (byte(i) | (byte(i + 1) << 8)) : ((byte(i) << 8) | byte(i + 1));
      wide += static_cast<WCHAR>(unit);
    }
    return wideToUtf8(wide);
  }
  // Text without a byte-order mark is taken as UTF-8 as it stands.
  return std::string(source);
}

// The names carry an article so that they fit messages such as "a string cannot be stored in ...".
// Any kind outside the switch falls back to "a value".
const char* kindName(MofValue::Kind kind) {
  switch (kind) {
    case MofValue::Kind::kNull:
      return "NULL";
    case MofValue::Kind::kInteger:
      return "an integer";
    case MofValue::Kind::kReal:
      return "a real number";
    case MofValue::Kind::kString:
      return "a string";
    case MofValue::Kind::kChar:
      return "a character";
    case MofValue::Kind::kBoolean:
      return "a boolean";
    case MofValue::Kind::kAlias:
      return "an alias";
    case MofValue::Kind::kList:
      return "a list";
    case MofValue::Kind::kInstance:
      return "an embedded instance";
  }
  return "a value";
}

// Uses the keyword of the base type, shows references as "reference" and appends " array" for
// array types. For example, an array of a type whose keyword is "uint8" prints as "uint8 array".
std::string typeName(CIMTYPE type) {
  std::string name(cimTypeKeyword(baseType(type)));
  if (baseType(type) == CIM_REFERENCE) name = "reference";
  return isArrayType(type) ? name + " array" : name;
}

// A one-dimensional array of `elementType` holding `items`.
Value makeArray(VARTYPE elementType, const std::vector<Value>& items) {
  // Creates a zero-based vector of `items.size()` elements, which is zero-length for an empty
  // list. `UniqueSafeArray` holds it until `release()` hands it to the returned `Value`.
  UniqueSafeArray array(SafeArrayCreateVector(elementType, 0, static_cast<ULONG>(items.size())));
  if (!array) throwPlatformFailure(E_OUTOFMEMORY);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const VARIANT& v = items[i].variant();
    // `SafeArrayPutElement` takes the address of the value for plain types. `llVal` sits at the
    // start of the VARIANT's value union, so this address points at whichever member is set.
    void* element = const_cast<void*>(static_cast<const void*>(&v.llVal));
    // For BSTR and interface elements, `SafeArrayPutElement` takes the pointer itself rather than
    // its address.
    if (elementType == VT_BSTR) element = v.bstrVal;
    if (elementType == VT_UNKNOWN) element = v.punkVal;
    LONG index = static_cast<LONG>(i);
    throwIfFailed(SafeArrayPutElement(array.get(), &index, element));
  }
  return Value::adoptArray(elementType, array.release());
}

// The compiler's view of one namespace: `path` is the namespace as first written, `existing` is
// the repository namespace found at first use (null if there was none), and `classes` holds what
// this file has defined there so far.
struct Stage {
  WideString path;
  std::shared_ptr<Namespace> existing;
  std::map<WideString, ClassPtr> classes;  // defined by this file, folded name
};

// One deferred change. A kClass action uses `definition`, `mof` and `redefinition`; kInstance uses
// `instance`; kDelete uses the path text in `path`. `namespacePath` and `where` are shared by all
// three kinds.
struct Action {
  enum class Kind { kClass, kInstance, kDelete };
  Kind kind;
  WideString namespacePath;
  ClassPtr definition;
  ObjectState instance;
  WideString path;
  SourceLocation where;
  std::string mof;            // kClass: the declaration's text
  bool redefinition = false;  // kClass: replaces a class that has instances
};

class Compiler {
 public:
  // `text` is a view of the decoded text held by `compileMof`; it must outlive the compiler,
  // because `defineClass` slices declarations out of it.
  Compiler(Repository& repository, const MofOptions& options, std::string_view text)
      : repository_(repository), options_(options), text_(text), current_(WIDE("root\\cimv2")) {}

  void run(const std::vector<MofStatement>& statements) {
    for (const MofStatement& statement : statements) {
      if (const auto* p = std::get_if<MofPragma>(&statement)) {
        pragma(*p);
      } else if (const auto* c = std::get_if<MofClass>(&statement)) {
        defineClass(*c);
      } else {
        addInstance(std::get<MofInstance>(statement));
      }
    }
  }

  // Loads the checked actions, writing them to the repository's store as
  // one unit when it has one.
  void commit() {
    // Without a store, actions change only the in-memory namespaces.
    const std::shared_ptr<RepositoryStore> store = repository_.store();
    std::unique_ptr<RepositoryStore::Unit> unit;
    try {
      if (store) unit = store->beginUnit();
      // A `StoreError` from `beginUnit`, `apply` or the unit's commit ends the loop, and the unit
      // is dropped without being committed. Namespaces already changed by earlier actions in this
      // loop are not reverted here.
      for (Action& action : actions_) apply(action, store.get());
      if (unit) unit->commit();
    } catch (const StoreError& error) {
      failAt({}, std::string("not saved: ") + error.what());
    }
  }

 private:
  // Applies one queued action to the namespace at its path. For a class, the declaration text goes
  // to the store before the namespace takes the definition.
  void apply(Action& action, RepositoryStore* store) {
    const auto ns = repository_.openNamespace(action.namespacePath);
    switch (action.kind) {
      case Action::Kind::kClass:
        if (store) store->putClass(action.namespacePath, action.definition->name, action.mof);
        if (action.redefinition) {
          ns->redefineClass(action.definition);
        } else {
          ns->defineClass(action.definition);
        }
        break;
      case Action::Kind::kInstance: {
        const Namespace::PutResult put = ns->putInstance(action.instance, instanceFlags_, true);
        // WBEM_E_FAILED is treated as a store failure and rethrown as a `StoreError`, which
        // `commit` reports as "not saved". Any other failure is reported at the instance's own
        // location.
        if (FAILED(put.status)) {
          if (put.status == static_cast<HRESULT>(WBEM_E_FAILED)) throw StoreError(put.message);
          failAt(action.where, "instance of " + quoted(action.instance.definition->name) +
                                   " not stored: " + put.message);
        }
        break;
      }
      case Action::Kind::kDelete:
        // The path was already parsed successfully in `deleteInstance`. Any result other than
        // WBEM_E_FAILED is ignored, so deleting a missing instance passes silently here.
        if (const auto path = parseObjectPath(action.path)) {
          const HRESULT hr = ns->deleteInstance(*path, true, nullptr);
          if (hr == static_cast<HRESULT>(WBEM_E_FAILED)) {
            throw StoreError(store ? store->lastError() : std::string("the store failed"));
          }
        }
        break;
    }
  }

  // Stages are keyed by the lower-cased path, so "ROOT\CimV2" and "root\cimv2" share one stage. An
  // empty `path` means `operator[]` has just created the entry, so the first use records the path
  // and looks up the existing namespace once.
  Stage& stage() {
    Stage& s = stages_[lowerCaseAscii(current_)];
    if (s.path.empty()) {
      s.path = current_;
      s.existing = repository_.findNamespace(current_);
    }
    return s;
  }

  // Looks for the class first among this file's definitions, then in the existing namespace.
  // System classes are consulted only when the namespace did not exist yet.
  ClassPtr lookup(Stage& s, WideView name) {
    const auto it = s.classes.find(lowerCaseAscii(name));
    if (it != s.classes.end()) return it->second;
    if (s.existing) return s.existing->findClass(name);
    return repository_.systemClass(name);
  }

  // The namespace a "#pragma namespace" names: "\\server\a\b" and "root\..."
  // are absolute, anything else is below the current namespace.
  std::optional<WideString> resolveNamespace(WideView text) const {
    // Forward slashes are treated as backslashes.
    WideString path(text);
    for (WCHAR& c : path) {
      if (c == '/') c = '\\';
    }
    // The server part is dropped: "\\.\root\x" becomes "root\x". An empty server ("\\\root") or a
    // path with nothing after the server is rejected.
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
      const std::size_t end = path.find('\\', 2);
      if (end == WideString::npos || end == 2) return std::nullopt;
      path = path.substr(end + 1);
    } else {
      const std::size_t first = path.find('\\');
      // If the first segment is "root" (case-insensitive), the path is absolute; "root" alone also
      // counts, since `first` is npos. Otherwise it is appended: with root\cimv2 current, "sub"
      // becomes "root\cimv2\sub".
      if (!equalsIgnoreCase(WideView(path).substr(0, first), WIDE("root"))) {
        path = current_ + WIDE("\\") + path;
      }
    }
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = path.find('\\', start);
      // Every segment must be an identifier, so an empty segment, as in "a\\b" or a trailing
      // backslash, rejects the path. When `end` is npos, `substr` simply takes the rest.
      if (!isIdentifier(WideView(path).substr(start, end - start))) return std::nullopt;
      if (end == WideString::npos) break;
      start = end + 1;
    }
    return path;
  }

  void pragma(const MofPragma& p) {
    if (p.name == "namespace") {
      if (p.arguments.size() != 1 || p.arguments[0].kind != MofValue::Kind::kString) {
        failAt(p.where,
               "expected one string argument: #pragma namespace(\"\\\\\\\\.\\\\root\\\\cimv2\")");
      }
      const auto path = resolveNamespace(p.arguments[0].text);
      if (!path)
        failAt(p.arguments[0].where, "not a namespace path: " + quoted(p.arguments[0].text));
      current_ = *path;
    } else if (p.name == "deleteinstance") {
      deleteInstance(p);
    } else if (p.name == "classflags" || p.name == "instanceflags") {
      flags(p);
    } else if (p.name != "autorecover" && p.name != "locale") {
      failAt(p.where,
             "pragma " + quoted(p.name) +
                 " is not supported (namespace, deleteinstance, classflags, instanceflags, "
                 "autorecover and locale are)");
    }
  }

  // `#pragma classflags("createonly" | "updateonly" | "safeupdate" |
  // "forceupdate", ...)` and `#pragma instanceflags("createonly" |
  // "updateonly")`, for the statements that follow.
  void flags(const MofPragma& p) {
    const bool classes = p.name == "classflags";
    ClassFlags newClassFlags;
    LONG newInstanceFlags = 0;
    for (const MofValue& argument : p.arguments) {
      const WideString& word = argument.text;
      if (argument.kind != MofValue::Kind::kString) {
        failAt(argument.where,
               "expected the flags as strings, e.g. #pragma " + p.name + "(\"updateonly\")");
      }
      if (equalsIgnoreCase(word, WIDE("createonly"))) {
        newClassFlags.createOnly = true;
        newInstanceFlags |= WBEM_FLAG_CREATE_ONLY;
      } else if (equalsIgnoreCase(word, WIDE("updateonly"))) {
        newClassFlags.updateOnly = true;
        newInstanceFlags |= WBEM_FLAG_UPDATE_ONLY;
      } else if (classes && equalsIgnoreCase(word, WIDE("forceupdate"))) {
        newClassFlags.force = true;
      } else if (!(classes && equalsIgnoreCase(word, WIDE("safeupdate")))) {
        failAt(argument.where, "unknown flag " + quoted(word) + " of #pragma " + p.name);
      }
    }
    if ((newInstanceFlags & WBEM_FLAG_CREATE_ONLY) != 0 &&
        (newInstanceFlags & WBEM_FLAG_UPDATE_ONLY) != 0) {
      failAt(p.where, "createonly and updateonly exclude each other");
    }
    if (classes) {
      classFlags_ = newClassFlags;
    } else {
      instanceFlags_ = newInstanceFlags;
    }
  }

  // The delete is checked against the staged view: the class must be known, and with FAIL the
  // instance must already exist in the repository namespace. An instance created earlier in the
  // same file does not satisfy FAIL, because only `existing` is queried.
  void deleteInstance(const MofPragma& p) {
    const bool wellFormed = p.arguments.size() == 2 &&
                            p.arguments[0].kind == MofValue::Kind::kString &&
                            p.arguments[1].kind == MofValue::Kind::kString &&
                            (equalsIgnoreCase(p.arguments[1].text, WIDE("FAIL")) ||
                             equalsIgnoreCase(p.arguments[1].text, WIDE("NOFAIL")));
    if (!wellFormed) {
      failAt(p.where,
             "expected a path and FAIL or NOFAIL: #pragma deleteinstance(\"Class.Key=1\", NOFAIL)");
    }
    const WideString& text = p.arguments[0].text;
    const auto path = parseObjectPath(text);
    if (!path || path->namesClass())
      failAt(p.arguments[0].where, "not an instance path: " + quoted(text));
    Stage& s = stage();
    if (!lookup(s, path->className)) {
      failAt(p.arguments[0].where, "class " + quoted(path->className) + " is not defined");
    }
    if (equalsIgnoreCase(p.arguments[1].text, WIDE("FAIL"))) {
      ObjectState found;
      if (!s.existing || FAILED(s.existing->getObject(*path, &found))) {
        failAt(p.arguments[0].where, "instance " + quoted(text) + " does not exist");
      }
    }
    // Only the path text is kept; `apply` parses it again when the delete is carried out.
    Action action{Action::Kind::kDelete, s.path, nullptr, {}, text, p.where, {}, false};
    actions_.push_back(std::move(action));
  }

  // The CIM type, with the array flag when it applies, and for references the name of the target
  // class.
  struct ResolvedType {
    CIMTYPE type = CIM_EMPTY;
    WideString referenceClass;
  };

  // A reference may name `self`, the class being declared (compared case-insensitively), so a
  // class can refer to itself. "void" is accepted only where `allowVoid` is set, and never as an
  // array. The array flag is added after the base type is resolved.
  ResolvedType resolveType(Stage& s, const MofType& type, bool array, bool allowVoid,
                           const WideString& self) {
    ResolvedType resolved;
    if (type.keyword == "ref") {
      const WideString target = widen(type.referenceClass);
      if (!equalsIgnoreCase(target, self) && !lookup(s, target)) {
        failAt(type.where, "class " + quoted(target) + " named by the reference is not defined");
      }
      resolved.type = CIM_REFERENCE;
      resolved.referenceClass = target;
    } else if (type.keyword == "void") {
      if (!allowVoid || array) failAt(type.where, "'void' is only a method's return type");
      resolved.type = CIM_EMPTY;
    } else if (const auto cim = cimTypeFromKeyword(type.keyword)) {
      resolved.type = *cim;
    } else {
      failAt(type.where, "unknown type " + quoted(type.keyword) +
                             " (expected sint8 ... uint64, real32, real64, boolean, string, "
                             "datetime, char16, object or Class ref)");
    }
    if (array) resolved.type |= CIM_FLAG_ARRAY;
    return resolved;
  }

  // Qualifier integers must fit sint32. For example, -2147483648 has magnitude 2147483648 with
  // `negative` set, which is allowed, and negation in long long gives exactly the LONG minimum.
  Value qualifierValue(const MofValue& v) {
    switch (v.kind) {
      case MofValue::Kind::kNull:
        return Value::null();
      case MofValue::Kind::kInteger:
        if (v.magnitude > (v.negative ? 2147483648ull : 2147483647ull)) {
          failAt(v.where, "qualifier value out of the range of sint32");
        }
        return Value::fromI4(static_cast<LONG>(v.negative ? -static_cast<long long>(v.magnitude)
                                                          : static_cast<long long>(v.magnitude)));
      case MofValue::Kind::kReal:
        return Value::fromR8(v.real);
      case MofValue::Kind::kString:
        return Value::fromString(v.text);
      case MofValue::Kind::kChar:
        // A character becomes the 16-bit integer of its first code unit.
        return Value::fromI2(static_cast<SHORT>(v.text[0]));
      case MofValue::Kind::kBoolean:
        return Value::fromBool(v.boolean);
      case MofValue::Kind::kList: {
        std::vector<Value> items;
        for (const MofValue& item : v.items) {
          // Every element must be of the first element's kind and none may be NULL, so {1, "a"}
          // and {NULL} are rejected.
          if (item.kind != v.items.front().kind || item.kind == MofValue::Kind::kNull) {
            failAt(item.where, "the values of a qualifier's list must all be of one kind");
          }
          items.push_back(qualifierValue(item));
        }
        // An empty list becomes a zero-length string array.
        if (items.empty()) return makeArray(VT_BSTR, items);
        const VARTYPE vt = items.front().type();
        // Array-valued elements, such as those from a nested list, are rejected.
        if (vt == VT_UNKNOWN || (vt & VT_ARRAY) != 0) failAt(v.where, "unsupported qualifier list");
        return makeArray(vt, items);
      }
      default:
        failAt(v.where, std::string(kindName(v.kind)) + " cannot be a qualifier's value");
    }
  }

  // Qualifier names are compared case-insensitively for duplicates. A qualifier written without a
  // value, such as [key], is stored as boolean true.
  QualifierList qualifiers(const std::vector<MofQualifier>& list) {
    QualifierList result;
    std::set<WideString> seen;
    for (const MofQualifier& q : list) {
      const WideString name = widen(q.name);
      if (!seen.insert(lowerCaseAscii(name)).second)
        failAt(q.where, "qualifier " + quoted(q.name) + " given twice");
      Qualifier qualifier;
      qualifier.name = name;
      qualifier.value = q.value ? qualifierValue(*q.value) : Value::fromBool(true);
      qualifier.flavor = q.flavor;
      result.set(std::move(qualifier));
    }
    return result;
  }

  // The value of `v` as a value of a property of `type`.
  Value convert(Stage& s, const MofValue& v, CIMTYPE type, const std::string& property, int depth) {
    if (v.kind == MofValue::Kind::kNull) return Value::null();
    if (!isArrayType(type)) {
      if (v.kind == MofValue::Kind::kList) {
        failAt(v.where,
               "a list cannot be stored in " + quoted(property) + ", which is not an array");
      }
      return convertScalar(s, v, type, property, depth);
    }
    if (v.kind != MofValue::Kind::kList) {
      failAt(v.where, "expected a list {...} for the array property " + quoted(property));
    }
    std::vector<Value> items;
    for (const MofValue& item : v.items) {
      if (item.kind == MofValue::Kind::kNull)
        failAt(item.where, "NULL cannot be an element of a list");
      items.push_back(convertScalar(s, item, baseType(type), property, depth));
    }
    return makeArray(static_cast<VARTYPE>(automationType(type) & ~VT_ARRAY), items);
  }

  // `mismatch` and `range` both throw through `failAt`, so no case goes on past them.
  Value convertScalar(Stage& s, const MofValue& v, CIMTYPE base, const std::string& property,
                      int depth) {
    const auto mismatch = [&]() {
      failAt(v.where, std::string(kindName(v.kind)) + " cannot be stored in " + quoted(property) +
                          " of type " + typeName(base));
    };
    const auto range = [&]() {
      failAt(v.where,
             "the number is out of the range of " + typeName(base) + " for " + quoted(property));
    };
    const bool integer = v.kind == MofValue::Kind::kInteger;
    const unsigned long long m = v.magnitude;
    // Two's complement of the magnitude for negative numbers; the range
    // checks below come before any use.
    const long long signedValue = static_cast<long long>(v.negative ? 0ull - m : m);
    switch (base) {
      case CIM_SINT8:
        if (!integer) mismatch();
        // sint8 is stored as VT_I2; -128 (magnitude 128) passes and 128 fails.
        if (m > (v.negative ? 128u : 127u)) range();
        return Value::fromI2(static_cast<SHORT>(signedValue));
      case CIM_UINT8:
        if (!integer) mismatch();
        if (v.negative || m > 255) range();
        return Value::fromUI1(static_cast<BYTE>(m));
      case CIM_SINT16:
        if (!integer) mismatch();
        if (m > (v.negative ? 32768u : 32767u)) range();
        return Value::fromI2(static_cast<SHORT>(signedValue));
      case CIM_UINT16:
        if (!integer) mismatch();
        if (v.negative || m > 65535) range();
        // uint16 is widened to VT_I4, so 65535 stays positive.
        return Value::fromI4(static_cast<LONG>(m));
      case CIM_SINT32:
        if (!integer) mismatch();
        if (m > (v.negative ? 2147483648ull : 2147483647ull)) range();
        return Value::fromI4(static_cast<LONG>(signedValue));
      case CIM_UINT32:
        if (!integer) mismatch();
        if (v.negative || m > 4294967295ull) range();
        // uint32 keeps its bit pattern in a signed LONG: 4294967295 is stored as -1.
        return Value::fromI4(static_cast<LONG>(static_cast<ULONG>(m)));
      case CIM_SINT64:
        if (!integer) mismatch();
        // 64-bit integers are stored as decimal strings, for example "-9223372036854775808".
        if (m > (v.negative ? 9223372036854775808ull : 9223372036854775807ull)) range();
        return Value::fromString(widen((v.negative ? "-" : "") + std::to_string(m)));
      case CIM_UINT64:
        if (!integer) mismatch();
        if (v.negative) range();
        return Value::fromString(widen(std::to_string(m)));
      case CIM_REAL32:
      case CIM_REAL64: {
        double d = 0;
        if (integer) {
          // Integers are also accepted for real types. real32 is narrowed to float after the
          // conversion to double.
          d = static_cast<double>(m) * (v.negative ? -1.0 : 1.0);
        } else if (v.kind == MofValue::Kind::kReal) {
          d = v.real;
        } else {
          mismatch();
        }
        return base == CIM_REAL32 ? Value::fromR4(static_cast<FLOAT>(d)) : Value::fromR8(d);
      }
      case CIM_CHAR16:
        // char16 takes a character literal, or an integer from 0 to 65535 stored by bit pattern
        // (65535 becomes -1 as SHORT).
        if (v.kind == MofValue::Kind::kChar) return Value::fromI2(static_cast<SHORT>(v.text[0]));
        if (!integer) mismatch();
        if (v.negative || m > 65535) range();
        return Value::fromI2(static_cast<SHORT>(static_cast<USHORT>(m)));
      case CIM_BOOLEAN:
        if (v.kind != MofValue::Kind::kBoolean) mismatch();
        return Value::fromBool(v.boolean);
      case CIM_STRING:
        if (v.kind != MofValue::Kind::kString) mismatch();
        return Value::fromString(v.text);
      case CIM_DATETIME:
        if (v.kind != MofValue::Kind::kString) mismatch();
        if (!isDateTimeText(v.text)) {
          failAt(v.where, "malformed datetime for " + quoted(property) +
                              ": expected yyyymmddHHMMSS.mmmmmmsUUU or ddddddddHHMMSS.mmmmmm:000");
        }
        return Value::fromString(v.text);
      case CIM_REFERENCE:
        // A string is taken as a reference path unchecked. An alias is looked up
        // case-insensitively among aliases defined earlier in this file.
        if (v.kind == MofValue::Kind::kString) return Value::fromString(v.text);
        if (v.kind != MofValue::Kind::kAlias) mismatch();
        {
          const auto it = aliases_.find(lowerCaseAscii(v.text));
          if (it == aliases_.end()) {
            failAt(v.where, "alias $" + wideToUtf8(v.text) + " is not defined before this use");
          }
          return Value::fromString(it->second);
        }
      case CIM_OBJECT: {
        if (v.kind != MofValue::Kind::kInstance) mismatch();
        // The embedded instance is built as not top-level, so it needs no key values and carries
        // no server or namespace.
        ObjectState embedded = buildInstance(s, *v.instance, false, depth + 1);
        ComPtr<IWbemClassObject> object = makeObject(std::move(embedded));
        return Value::fromUnknown(object.get());
      }
      default:
        mismatch();
    }
    // Every case returns or throws; this return is never reached.
    return Value::null();
  }

  void defineClass(const MofClass& c) {
    const WideString name = widen(c.name);
    // Names beginning with "__" are allowed only when `options_.systemClasses` is set.
    if (name.size() >= 2 && name[0] == '_' && name[1] == '_' && !options_.systemClasses) {
      failAt(c.where, "class names beginning with '__' are reserved for system classes");
    }
    Stage& s = stage();
    ClassPtr parent;
    if (!c.superclass.empty()) {
      const WideString superclass = widen(c.superclass);
      if (equalsIgnoreCase(superclass, name)) failAt(c.where, "a class cannot derive from itself");
      // The superclass can be a class defined earlier in this file, in the existing namespace, or
      // a system class.
      parent = lookup(s, superclass);
      if (!parent) failAt(c.where, "superclass " + quoted(superclass) + " is not defined");
    }
    ClassDefinition definition = deriveClass(name, parent.get());
    const QualifierList classQualifiers = qualifiers(c.qualifiers);
    for (const Qualifier& q : classQualifiers.items()) definition.qualifiers.set(q);
    std::set<WideString> seen;
    for (const MofProperty& p : c.properties) {
      const WideString propertyName = widen(p.name);
      // Property names must be unique within this declaration (case-insensitive). The same set
      // later keeps methods from reusing a property's name.
      if (!seen.insert(lowerCaseAscii(propertyName)).second) {
        failAt(p.where, "property " + quoted(p.name) + " is declared twice in " + quoted(c.name));
      }
      const ResolvedType type = resolveType(s, p.type, p.array, false, name);
      PropertyDefinition property;
      property.name = propertyName;
      property.type = type.type;
      property.referenceClass = type.referenceClass;
      property.qualifiers = qualifiers(p.qualifiers);
      if (property.isKey() && isArrayType(property.type)) {
        failAt(p.where, "key property " + quoted(p.name) + " cannot be an array");
      }
      if (p.initializer) property.defaultValue = convert(s, *p.initializer, type.type, p.name, 0);
      // `addProperty` returning false means an inherited property of that name has another type.
      if (!addProperty(definition, std::move(property))) {
        failAt(p.where, "property " + quoted(p.name) + " has another type in the superclass");
      }
    }
    std::set<WideString> methodNames;
    for (const MofMethod& m : c.methods) {
      MethodDefinition method;
      method.name = widen(m.name);
      if (!methodNames.insert(lowerCaseAscii(method.name)).second ||
          seen.count(lowerCaseAscii(method.name)) != 0) {
        failAt(m.where, "method " + quoted(m.name) + " is declared twice in " + quoted(c.name));
      }
      method.returnType = resolveType(s, m.returnType, false, true, name).type;
      method.qualifiers = qualifiers(m.qualifiers);
      for (const MofParameter& p : m.parameters) {
        const ResolvedType type = resolveType(s, p.type, p.array, false, name);
        ParameterDefinition parameter;
        parameter.name = widen(p.name);
        parameter.type = type.type;
        parameter.referenceClass = type.referenceClass;
        parameter.qualifiers = qualifiers(p.qualifiers);
        parameter.in = parameter.qualifiers.isTrue(WIDE("in"));
        parameter.out = parameter.qualifiers.isTrue(WIDE("out"));
        // A parameter qualified neither [in] nor [out] is treated as an input.
        if (!parameter.in && !parameter.out) parameter.in = true;
        method.parameters.push_back(std::move(parameter));
      }
      addMethod(definition, std::move(method));
    }
    // `existing` covers classes from this file, the namespace and the system classes, and it
    // decides createonly/updateonly and whether this is a redefinition.
    const ClassPtr existing = lookup(s, name);
    bool redefinition = false;
    if (existing && classFlags_.createOnly) {
      failAt(c.where,
             "class " + quoted(c.name) + " exists already (#pragma classflags(\"createonly\"))");
    }
    if (!existing && classFlags_.updateOnly) {
      failAt(c.where,
             "class " + quoted(c.name) + " does not exist (#pragma classflags(\"updateonly\"))");
    }
    if (existing) {
      // An identical definition queues nothing, so compiling the same file twice leaves its
      // classes unchanged.
      if (sameDefinition(*existing, definition)) return;
      if (s.classes.count(lowerCaseAscii(name)) != 0) {
        failAt(c.where, "class " + quoted(c.name) + " is defined twice in this file");
      }
      // `classInUse` describes what depends on the class; an empty result means nothing does.
      // Subclasses (the description mentions "derives") always block redefinition, while instances
      // block it unless forceupdate is set. `options_.storedContents` skips this whole check.
      const std::string use = s.existing ? s.existing->classInUse(name) : std::string();
      if (!use.empty() && !options_.storedContents) {
        const bool subclasses = use.find("derives") != std::string::npos;
        if (subclasses || !classFlags_.force) {
          failAt(c.where, "class " + quoted(c.name) + " cannot be redefined: " + use +
                              (subclasses ? " (delete the subclasses first)"
                                          : " (#pragma classflags(\"forceupdate\") carries the "
                                            "instances over)"));
        }
      }
      // A class in use is applied with `redefineClass` instead of `defineClass`.
      redefinition = !use.empty();
    }
    auto shared = std::make_shared<const ClassDefinition>(std::move(definition));
    s.classes[lowerCaseAscii(name)] = shared;
    // `begin` and `end` are offsets into the decoded UTF-8 text. This slice is the declaration
    // text given to the store.
    const std::string mof(text_.substr(c.begin, c.end - c.begin));
    actions_.push_back(
        Action{Action::Kind::kClass, s.path, shared, {}, {}, c.where, mof, redefinition});
  }

  // Starts from the class defaults and overwrites them with the assignments, each property at most
  // once. Embedded instances (`topLevel` false) return before the key, filter, server and
  // namespace steps.
  ObjectState buildInstance(Stage& s, const MofInstance& i, bool topLevel, int depth) {
    const WideString className = widen(i.className);
    const ClassPtr definition = lookup(s, className);
    if (!definition) failAt(i.where, "class " + quoted(i.className) + " is not defined");
    if (definition->isAbstract()) {
      failAt(i.where,
             "class " + quoted(definition->name) + " is abstract and cannot have instances");
    }
    std::vector<Value> values;
    for (const PropertyDefinition& p : definition->properties) values.push_back(p.defaultValue);
    std::set<int> assigned;
    for (const MofAssignment& a : i.assignments) {
      const int index = definition->findProperty(widen(a.name));
      if (index < 0) {
        failAt(a.where, "class " + quoted(definition->name) + " has no property " + quoted(a.name));
      }
      if (!assigned.insert(index).second)
        failAt(a.where, "property " + quoted(a.name) + " is set twice");
      const PropertyDefinition& p = definition->properties[static_cast<std::size_t>(index)];
      values[static_cast<std::size_t>(index)] = convert(s, a.value, p.type, a.name, depth);
    }
    ObjectState state;
    state.definition = definition;
    state.instance = true;
    state.values = std::move(values);
    if (!topLevel) return state;
    // A top-level instance needs a key property unless its class is a singleton. Each key must be
    // non-NULL after defaults and assignments are combined.
    if (definition->keyIndexes().empty() && !definition->isSingleton()) {
      failAt(i.where, "class " + quoted(definition->name) +
                          " has no key property, so its instances cannot be stored");
    }
    for (std::size_t index : definition->keyIndexes()) {
      if (state.values[index].isNull()) {
        failAt(i.where, "instance of " + quoted(definition->name) + " gives no value for its key " +
                            quoted(definition->properties[index].name));
      }
    }
    // Event filters are checked with class lookups through the staged view, so classes defined
    // earlier in this file count.
    if (definition->isA(WIDE("__EventFilter"))) {
      const FilterCheck check = checkEventFilter([&](WideView name) { return lookup(s, name); },
                                                 *definition, state.values);
      if (FAILED(check.status)) failAt(i.where, check.message);
    }
    state.server = repository_.server();
    state.namespacePath = s.path;
    return state;
  }

  void addInstance(const MofInstance& i) {
    Stage& s = stage();
    ObjectState state = buildInstance(s, i, true, 0);
    // The alias is registered only after the instance is built, so an instance cannot refer to its
    // own alias. Alias names are case-insensitive and unique across the whole file.
    if (!i.alias.empty()) {
      const WideString alias = lowerCaseAscii(widen(i.alias));
      if (aliases_.count(alias) != 0) failAt(i.where, "alias $" + i.alias + " is defined twice");
      aliases_[alias] = relativePath(*state.definition, state.values).value_or(WideString());
    }
    actions_.push_back(
        Action{Action::Kind::kInstance, s.path, nullptr, std::move(state), {}, i.where, {}, false});
  }

  struct ClassFlags {
    bool createOnly = false;
    bool updateOnly = false;
    bool force = false;
  };

  // `options_` is a copy, and `text_` views the text owned by `compileMof`.
  Repository& repository_;
  const MofOptions options_;
  const std::string_view text_;
  WideString current_;
  ClassFlags classFlags_;
  LONG instanceFlags_ = 0;
  // Keyed by lower-cased namespace path (see `stage`).
  std::map<WideString, Stage> stages_;
  std::map<WideString, WideString> aliases_;
  // Queued in statement order; `commit` applies them in that same order.
  std::vector<Action> actions_;
};

}  // namespace

std::optional<MofError> compileMof(Repository& repository, std::string_view source,
                                   std::string_view fileName, const MofOptions& options) {
  // The source is decoded before parsing. A syntax error returns with its location before the
  // repository lock is taken.
  const std::string text = sourceText(source);
  MofError error;
  error.file = std::string(fileName);
  auto parsed = parseMof(text);
  if (auto* syntax = std::get_if<MofSyntaxError>(&parsed)) {
    error.line = syntax->where.line;
    error.column = syntax->where.column;
    error.message = syntax->message;
    return error;
  }
  // The repository's compile mutex serializes compilations, from the first check through the
  // commit.
  std::lock_guard lock(repository.compileMutex());
  try {
    Compiler compiler(repository, options, text);
    compiler.run(std::get<std::vector<MofStatement>>(parsed));
    // With `checkOnly`, every check runs but nothing is applied.
    if (!options.checkOnly) compiler.commit();
    return std::nullopt;
  } catch (const CompileFailure& failure) {
    error.line = failure.where.line;
    error.column = failure.where.column;
    error.message = failure.message;
  } catch (const std::exception& e) {
    error.message = std::string("internal error: ") + e.what();
  } catch (...) {
    error.message = "internal error";
  }
  return error;
}

}  // namespace tessel::cim
