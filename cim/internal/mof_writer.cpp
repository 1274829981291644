// Writing instances and pragmas as MOF text.
#include "cim/internal/mof_writer.h"

#include <cmath>
#include <cstdio>

#include "cim/cim_types.h"
#include "common/com_ptr.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"

namespace tessel::cim {

namespace {

// One tab for each level of depth.
std::string tabs(int depth) {
  return std::string(static_cast<std::size_t>(depth), '\t');
}

std::string unsignedText(unsigned long long v) {
  return std::to_string(v);
}

// Printable ASCII other than the quote and backslash is written as is. Anything else is written as
// four hex digits, so 0x27 becomes '\x0027', which the lexer reads back as a single unit.
std::string charLiteral(USHORT unit) {
  if (unit >= 0x20 && unit < 0x7F && unit != '\'' && unit != '\\') {
    return std::string("'") + static_cast<char>(unit) + "'";
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "'\\x%04X'", static_cast<unsigned>(unit));
  return buffer;
}

// Non-finite values are written as 0 because the lexer has no syntax for infinity or NaN. %.9g and
// %.17g give enough digits for float and double to round-trip, and ".0" is added so that 3 is
// written as "3.0" and read back as a real.
std::string realText(double v, bool single) {
  if (!std::isfinite(v)) return "0";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, single ? "%.9g" : "%.17g", v);
  std::string text = buffer;
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

// Declared ahead because elementText and scalarText call each other through embedded instances.
std::string scalarText(CIMTYPE base, const VARIANT& v, int depth);

// Copies one array element into a VARIANT of the element's type; BSTR and IUnknown pointers are
// only borrowed, so the VARIANT is never cleared. Unhandled element types are written as NULL.
std::string elementText(CIMTYPE base, VARTYPE elementType, const void* element, int depth) {
  VARIANT v;
  VariantInit(&v);
  v.vt = elementType;
  switch (elementType) {
    case VT_I2:
      v.iVal = *static_cast<const SHORT*>(element);
      break;
    case VT_I4:
      v.lVal = *static_cast<const LONG*>(element);
      break;
    case VT_UI1:
      v.bVal = *static_cast<const BYTE*>(element);
      break;
    case VT_R4:
      v.fltVal = *static_cast<const FLOAT*>(element);
      break;
    case VT_R8:
      v.dblVal = *static_cast<const DOUBLE*>(element);
      break;
    case VT_BOOL:
      v.boolVal = *static_cast<const VARIANT_BOOL*>(element);
      break;
    case VT_BSTR:
      v.bstrVal = *static_cast<BSTR const*>(element);
      break;
    case VT_UNKNOWN:
      v.punkVal = *static_cast<IUnknown* const*>(element);
      break;
    default:
      return "NULL";
  }
  return scalarText(base, v, depth);  // borrowed, not cleared
}

std::string scalarText(CIMTYPE base, const VARIANT& v, int depth) {
  switch (v.vt) {
    case VT_BSTR: {
      const WideView text =
          v.bstrVal == nullptr ? WideView() : WideView(v.bstrVal, SysStringLen(v.bstrVal));
      // 64-bit integers are held as BSTRs and written as bare digits without quotes; every other
      // string is written as a quoted literal.
      if (base == CIM_SINT64 || base == CIM_UINT64) return wideToUtf8(WideString(text));
      return mofStringLiteral(text);
    }
    case VT_BOOL:
      return v.boolVal != VARIANT_FALSE ? "TRUE" : "FALSE";
    case VT_UI1:
      return unsignedText(v.bVal);
    case VT_I2:
      if (base == CIM_CHAR16) return charLiteral(static_cast<USHORT>(v.iVal));
      return std::to_string(v.iVal);
    case VT_I4:
      // A uint32 held as VT_I4 is reinterpreted as unsigned, so an lVal of -1 is written as
      // 4294967295.
      if (base == CIM_UINT32) return unsignedText(static_cast<ULONG>(v.lVal));
      return std::to_string(v.lVal);
    case VT_R4:
      return realText(v.fltVal, true);
    case VT_R8:
      return realText(v.dblVal, false);
    case VT_UNKNOWN: {
      ComPtr<IWbemClassObject> embedded;
      ObjectState state;
      if (v.punkVal == nullptr ||
          FAILED(v.punkVal->QueryInterface(IID_IWbemClassObject, embedded.putVoid())) ||
          FAILED(readObjectState(embedded.get(), &state)) || !state.instance) {
        return "NULL";
      }
      std::string text = writeInstanceMof(state, depth);
      // The nested block ends without the statement's semicolon.
      while (!text.empty() && (text.back() == '\n' || text.back() == ';')) text.pop_back();
      return text;
    }
    default:
      return "NULL";
  }
}

// Only the first dimension of an array is read, in order from its lower bound; an empty array, or
// one whose data cannot be accessed, is written as "{}".
std::string valueText(CIMTYPE type, const Value& value, int depth) {
  const VARIANT& v = value.variant();
  if (value.isNull()) return "NULL";
  const CIMTYPE base = baseType(type);
  if ((v.vt & VT_ARRAY) == 0) return scalarText(base, v, depth);
  SAFEARRAY* array = v.parray;
  LONG lower = 0;
  LONG upper = -1;
  if (array == nullptr || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    return "NULL";
  }
  std::string text = "{";
  void* data = nullptr;
  if (upper >= lower && SUCCEEDED(SafeArrayAccessData(array, &data))) {
    const UINT size = SafeArrayGetElemsize(array);
    const auto elementType = static_cast<VARTYPE>(v.vt & ~VT_ARRAY);
    for (LONG i = 0; i <= upper - lower; ++i) {
      if (i > 0) text += ", ";
      // Elements are addressed by byte offset, i times the array's element size.
      text += elementText(base, elementType, static_cast<const char*>(data) + i * size, depth);
    }
    SafeArrayUnaccessData(array);
  }
  return text + "}";
}

}  // namespace

// Control characters and DEL are written as \x with exactly four digits, so a following hex
// character is not absorbed: U+0001 followed by 'A' becomes "\x0001A", which the lexer reads as
// U+0001 then 'A'. Non-ASCII characters are passed through and come out UTF-8 encoded.
std::string mofStringLiteral(WideView text) {
  WideString escaped;
  escaped += '"';
  for (WCHAR c : text) {
    switch (c) {
      case '"':
        escaped += WIDE("\\\"");
        break;
      case '\\':
        escaped += WIDE("\\\\");
        break;
      case '\n':
        escaped += WIDE("\\n");
        break;
      case '\r':
        escaped += WIDE("\\r");
        break;
      case '\t':
        escaped += WIDE("\\t");
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\x%04X", static_cast<unsigned>(c));
          escaped += widen(buffer);
        } else {
          escaped += c;
        }
    }
  }
  escaped += '"';
  return wideToUtf8(escaped);
}

// The first line carries no indent because, when nested, it follows "Name = " on the parent's
// line. A property is skipped only when both its value and its default are null, so a null that
// overrides a non-null default is written as NULL.
std::string writeInstanceMof(const ObjectState& state, int indent) {
  const ClassDefinition& d = *state.definition;
  std::string text = "instance of " + wideToUtf8(d.name) + "\n" + tabs(indent) + "{\n";
  for (std::size_t i = 0; i < d.properties.size() && i < state.values.size(); ++i) {
    const PropertyDefinition& p = d.properties[i];
    const Value& value = state.values[i];
    if (value.isNull() && p.defaultValue.isNull()) continue;
    text += tabs(indent + 1) + wideToUtf8(p.name) + " = " + valueText(p.type, value, indent + 1) +
            ";\n";
  }
  text += tabs(indent) + "};\n";
  return text;
}

std::string writeNamespacePragma(WideView namespacePath) {
  // The "\\.\" prefix and every backslash are doubled by escaping, so "root\cimv2" becomes
  // "\\\\.\\root\\cimv2" in the text.
  return "#pragma namespace(" + mofStringLiteral(widen("\\\\.\\") + WideString(namespacePath)) +
         ")\n";
}

std::string writeDeleteInstancePragma(WideView path) {
  // NOFAIL is written as a bare word; the parser reads it back as a string argument.
  return "#pragma deleteinstance(" + mofStringLiteral(path) + ", NOFAIL)\n";
}

}  // namespace tessel::cim
