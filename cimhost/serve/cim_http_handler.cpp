// Headers, authentication and decoding of one CIM-XML request.
#include "cimhost/serve/cim_http_handler.h"

#include <variant>

#include "cimxml/request_decoder.h"

namespace tessel::cimhost {

namespace {

// Builds a refusal response whose body is the reason plus a newline. The CIMError header is added
// only when `cimError` is non-empty, so the 401 path, which passes "", carries no CIMError.
HttpResponse refusal(int status, const std::string& cimError, const std::string& why) {
  HttpResponse response;
  response.status = status;
  if (!cimError.empty()) response.headers.emplace_back("CIMError", cimError);
  response.body = why + "\n";
  return response;
}

// `text` with its %XX escapes decoded; false for a broken escape.
bool urlDecoded(const std::string& text, std::string* out) {
  // Maps one hex digit in either case to its value. Any other character gives -1, which the caller
  // treats as a broken escape.
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    // An escape needs two more characters after the '%', so a trailing "%" or "%4" fails. For
    // "a%20b", i=1 reads '2' and '0', giving 2*16+0 = 32, a space, so the result is "a b".
    if (i + 2 >= text.size()) return false;
    const int high = hex(text[i + 1]);
    const int low = hex(text[i + 2]);
    if (high < 0 || low < 0) return false;
    *out += static_cast<char>(high * 16 + low);
    // Skips the two hex digits; together with the loop's ++i this moves past the whole escape.
    i += 2;
  }
  return true;
}

// Joins the path parts with '/', so {"root","cimv2"} becomes "root/cimv2", the form CIMObject is
// compared against.
std::string namespaceText(const std::vector<std::string>& path) {
  std::string text;
  for (const std::string& part : path) text += (text.empty() ? "" : "/") + part;
  return text;
}

}  // namespace

CimHttpHandler::CimHttpHandler(Authenticator& authenticator, const CimOperations& operations)
    : authenticator_(authenticator), operations_(operations) {}

HttpResponse CimHttpHandler::operator()(const HttpRequest& request) const {
  // Authentication comes before any CIM header check, so a client without valid credentials learns
  // nothing about its request except the 401 and the Basic challenge.
  const auto authorization = request.header("Authorization");
  if (!authorization || !authenticator_.authenticate(*authorization, request.clientAddress)) {
    HttpResponse response = refusal(401, "", "authentication required");
    response.headers.emplace_back("WWW-Authenticate", "Basic realm=\"Tessel CIM\"");
    return response;
  }
  const auto operation = request.header("CIMOperation");
  if (!operation || !cimxml::sameName(*operation, "MethodCall")) {
    return refusal(400, "unsupported-operation", "CIMOperation: MethodCall expected");
  }
  const auto contentType = request.header("Content-Type");
  // A request without Content-Type is let through. One that is present only needs to contain "xml"
  // somewhere.
  if (contentType && contentType->find("xml") == std::string::npos) {
    return refusal(415, "", "the body is application/xml");
  }
  const auto method = request.header("CIMMethod");
  const auto object = request.header("CIMObject");
  if (!method || !object)
    return refusal(400, "header-mismatch", "CIMMethod and CIMObject expected");

  // Decoding happens only after every required header is present, so a bad header is reported
  // without parsing the body.
  const auto decoded = cimxml::decodeRequest(request.body);
  if (const auto* error = std::get_if<cimxml::DecodeError>(&decoded)) {
    switch (error->kind) {
      case cimxml::DecodeError::Kind::kNotWellFormed:
        return refusal(400, "request-not-well-formed", error->message);
      case cimxml::DecodeError::Kind::kNotValid:
        return refusal(400, "request-not-valid", error->message);
      case cimxml::DecodeError::Kind::kUnsupportedVersion:
        // The CIMError kind is chosen by the decoder's message: one that starts with "CIMVERSION"
        // is a CIM-version refusal, and any other is a protocol-version refusal.
        return refusal(501,
                       error->message.rfind("CIMVERSION", 0) == 0 ? "unsupported-cim-version"
                                                                  : "unsupported-protocol-version",
                       error->message);
      case cimxml::DecodeError::Kind::kMultipleRequests:
        return refusal(501, "multiple-requests-unsupported", error->message);
    }
  }
  // Each error kind above returns, so `decoded` holds a Request here.
  const cimxml::Request& call = std::get<cimxml::Request>(decoded);
  std::string methodName;
  std::string objectName;
  // Both headers are URL-decoded before use. The method must then equal the body's method exactly,
  // with ==, and a broken escape in either header counts as a mismatch.
  if (!urlDecoded(*method, &methodName) || !urlDecoded(*object, &objectName) ||
      methodName != call.method) {
    return refusal(400, "header-mismatch", "CIMMethod names another method than the body");
  }
  // Only intrinsic calls have their CIMObject compared with the body's namespace; for an extrinsic
  // call the header's value is not checked further.
  if (call.intrinsic && !cimxml::sameName(objectName, namespaceText(call.namespacePath))) {
    return refusal(400, "header-mismatch", "CIMObject names another namespace than the body");
  }
  HttpResponse response;
  // From here on the HTTP status is 200 whatever the operation did: its failures are written into
  // the body by `respond`.
  response.body = operations_.respond(call);
  response.contentType = "application/xml; charset=\"utf-8\"";
  response.headers.emplace_back("CIMOperation", "MethodResponse");
  return response;
}

}  // namespace tessel::cimhost
