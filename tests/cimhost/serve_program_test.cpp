// `cimhost serve` driven by a standard WBEM client (sblim's wbemcli) on a
// free loopback port: every supported operation checked against what the
// cimhost commands show for the same state, the status codes of failures,
// authentication and its failures in the event log, the listen rules, and
// requests that break the protocol's or the endpoint's rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "cimhost/serve/failed_login_log.h"
#include "tests/cimhost/host_program.h"
#include "tests/cimhost/serve_process.h"
#include "tests/support/event_log_reader.h"
#include "tests/support/machine_prefix.h"

namespace tessel::cimhost {
namespace {

using testing::closing;
using testing::exchange;
using testing::HostRun;
using testing::runHost;
using testing::runShell;
using testing::ServeProcess;
using testing::statusLine;

constexpr char kGood[] = "admin:secret";

class ServeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(runShell("command -v wbemcli").code, 0)
        << "wbemcli is missing: install sblim-wbemcli (scripts/setup-debian.sh)";
    const HostRun added = runHost({"serve", "--add-user", "admin"}, "printf 'secret\\n' |");
    ASSERT_EQ(added.code, 0) << added.err;
  }

  // wbemcli `operation` on root/cimv2:`path` as the good user.
  HostRun cli(int port, const std::string& operation, const std::string& path,
              const std::vector<std::string>& more = {}) const {
    return testing::wbemcli(kGood, port, operation, "root/cimv2:" + path, more);
  }

  std::filesystem::path state() const { return prefix_.path(); }

  test::MachinePrefix prefix_;
};

// The value of `property` in the table `cimhost get` prints.
std::string shownValue(const std::string& table, const std::string& property) {
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(property + " ", 0) != 0) continue;
    const auto last = line.find_last_of(' ');
    return line.substr(last + 1);
  }
  return "<missing>";
}

TEST_F(ServeProgram, WbemcliDrivesEveryOperationOnWhatTheCommandsShow) {
  ServeProcess server({"--listen", "127.0.0.1:0"});
  const int port = server.port();
  ASSERT_GT(port, 0) << server.firstLine();

  // Classes: names, shallow enumeration, one class with its properties.
  const HostRun ecn = cli(port, "ecn", "VELSYS_ProcessorEvent");
  ASSERT_EQ(ecn.code, 0) << ecn.err;
  EXPECT_NE(ecn.out.find("root/cimv2:VELSYS_ProcessorPFEvent"), std::string::npos) << ecn.out;
  // wbemcli asks for the whole tree below the class.
  const HostRun ec = cli(port, "ec", "VELSYS_StorageEvent");
  ASSERT_EQ(ec.code, 0) << ec.err;
  EXPECT_NE(ec.out.find("VELSYS_StorageRAIDEvent SECURITY_DESCRIPTOR=,TIME_CREATED=,Identifier=,"),
            std::string::npos)
      << ec.out;
  EXPECT_NE(ec.out.find("VELSYS_StorageRAIDHealthEvent "), std::string::npos) << ec.out;
  EXPECT_EQ(ec.out.find("VELSYS_StorageEvent "), std::string::npos) << ec.out;
  const HostRun gc = cli(port, "gc", "VELSYS_Lease");
  ASSERT_EQ(gc.code, 0) << gc.err;
  EXPECT_NE(gc.out.find("Name=,LeaseEndDate="), std::string::npos) << gc.out;

  // An instance made by the client is what the command shows, and one made
  // by the command (while the server runs) is what the client reads.
  const HostRun ci = cli(port, "ci", "VELSYS_Lease.Name=\"L1\"",
                         {"Name=\"L1\",LeaseEndDate=\"20270101000000.000000+000\""});
  ASSERT_EQ(ci.code, 0) << ci.err;
  EXPECT_NE(ci.out.find("VELSYS_Lease.Name=\"L1\""), std::string::npos) << ci.out;
  EXPECT_EQ(shownValue(runHost({"get", "VELSYS_Lease.Name=\"L1\""}).out, "LeaseEndDate"),
            "20270101000000.000000+000");
  ASSERT_EQ(
      runHost({"create", "VELSYS_Lease", "Name=L2", "LeaseEndDate=20300101000000.000000+000"}).code,
      0);
  const HostRun ei = cli(port, "ei", "VELSYS_Lease");
  ASSERT_EQ(ei.code, 0) << ei.err;
  EXPECT_NE(
      ei.out.find("VELSYS_Lease.Name=\"L1\" Name=\"L1\",LeaseEndDate=20270101000000.000000+000"),
      std::string::npos)
      << ei.out;
  EXPECT_NE(
      ei.out.find("VELSYS_Lease.Name=\"L2\" Name=\"L2\",LeaseEndDate=20300101000000.000000+000"),
      std::string::npos)
      << ei.out;
  const HostRun ein = cli(port, "ein", "VELSYS_Lease");
  ASSERT_EQ(ein.code, 0) << ein.err;
  EXPECT_EQ(testing::occurrences(ein.out, "root/cimv2:VELSYS_Lease.Name="), 2u) << ein.out;
  const HostRun gi = cli(port, "gi", "VELSYS_Lease.Name=\"L2\"");
  ASSERT_EQ(gi.code, 0) << gi.err;
  EXPECT_NE(gi.out.find("LeaseEndDate=20300101000000.000000+000"), std::string::npos) << gi.out;

  // Changes through the client are committed: the command sees each.
  const HostRun mi =
      cli(port, "mi", "VELSYS_Lease.Name=\"L1\"", {"LeaseEndDate=\"20280101000000.000000+000\""});
  ASSERT_EQ(mi.code, 0) << mi.err;
  EXPECT_EQ(shownValue(runHost({"get", "VELSYS_Lease.Name=\"L1\""}).out, "LeaseEndDate"),
            "20280101000000.000000+000");
  const HostRun gp = cli(port, "gp", "VELSYS_Lease.Name=\"L1\"", {"LeaseEndDate"});
  ASSERT_EQ(gp.code, 0) << gp.err;
  EXPECT_EQ(gp.out, "20280101000000.000000+000\n");
  const HostRun sp =
      cli(port, "sp", "VELSYS_Lease.Name=\"L1\"", {"LeaseEndDate=\"20290101000000.000000+000\""});
  ASSERT_EQ(sp.code, 0) << sp.err;
  EXPECT_EQ(shownValue(runHost({"get", "VELSYS_Lease.Name=\"L1\""}).out, "LeaseEndDate"),
            "20290101000000.000000+000");
  const HostRun di = cli(port, "di", "VELSYS_Lease.Name=\"L2\"");
  ASSERT_EQ(di.code, 0) << di.err;
  const HostRun gone = runHost({"get", "VELSYS_Lease.Name=\"L2\""});
  EXPECT_EQ(gone.code, 1);
  EXPECT_NE(gone.err.find("WBEM_E_NOT_FOUND"), std::string::npos) << gone.err;

  // Failures answer their CIM status, named with the WMI status.
  struct Failure {
    const char* operation;
    const char* path;
    std::vector<std::string> more;
    const char* expected;
  };
  const Failure failures[] = {
      {"ai", "VELSYS_Lease.Name=\"L1\"", {}, "(7) CIM_ERR_NOT_SUPPORTED"},
      {"rin", "VELSYS_Lease.Name=\"L1\"", {}, "(7) CIM_ERR_NOT_SUPPORTED"},
      {"gi", "VELSYS_Lease.Name=\"L9\"", {}, "(6) CIM_ERR_NOT_FOUND: WBEM_E_NOT_FOUND"},
      {"gi", "VELSYS_NoSuchClass.Name=\"L1\"", {}, "(5) CIM_ERR_INVALID_CLASS"},
      {"gc", "VELSYS_NoSuchClass", {}, "(6) CIM_ERR_NOT_FOUND"},
      {"ei", "VELSYS_NoSuchClass", {}, "(5) CIM_ERR_INVALID_CLASS"},
      {"ci",
       "VELSYS_Lease.Name=\"L1\"",
       {"Name=\"L1\""},
       "(11) CIM_ERR_ALREADY_EXISTS: WBEM_E_ALREADY_EXISTS"},
      {"sp",
       "VELSYS_Lease.Name=\"L1\"",
       {"LeaseEndDate=\"tomorrow\""},
       "(13) CIM_ERR_TYPE_MISMATCH"},
      {"gp", "VELSYS_Lease.Name=\"L1\"", {"Colour"}, "(12) CIM_ERR_NO_SUCH_PROPERTY"},
  };
  for (const Failure& failure : failures) {
    const HostRun run = cli(port, failure.operation, failure.path, failure.more);
    EXPECT_EQ(run.code, 16) << failure.operation << " " << failure.path;
    EXPECT_NE(run.err.find(failure.expected), std::string::npos)
        << failure.operation << " " << failure.path << ": " << run.err;
  }
  EXPECT_EQ(shownValue(runHost({"get", "VELSYS_Lease.Name=\"L1\""}).out, "LeaseEndDate"),
            "20290101000000.000000+000");

  std::string rest;
  EXPECT_EQ(server.stop(SIGTERM, &rest), 0);
  EXPECT_NE(rest.find("stopped"), std::string::npos) << rest;
}

// `clear` on an event configuration through wbemcli's cm: the call reaches
// aolprov, hosted by the server, and the agent's stand-in behind it.
TEST_F(ServeProgram, ClearOnAnEventConfigurationAnswersWhatTheAgentKeeps) {
  ASSERT_EQ(runHost({"agent", "install"}).code, 0);
  const HostRun listed = runHost({"--json", "instances", "VELSYS_AOLEventConfiguration"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  const auto start = listed.out.find("\"__RELPATH\": \"");
  ASSERT_NE(start, std::string::npos) << listed.out;
  std::string path;
  for (std::size_t i = start + 14; i < listed.out.size() && listed.out[i] != '"'; ++i) {
    if (listed.out[i] == '\\') ++i;  // JSON escapes the key's quotes
    path += listed.out[i];
  }
  ServeProcess server({"--listen", "127.0.0.1:0"});
  ASSERT_GT(server.port(), 0) << server.firstLine();
  const HostRun cm = cli(server.port(), "cm", path, {"clear"});
  ASSERT_EQ(cm.code, 0) << cm.err;
  const std::string activated = shownValue(runHost({"get", path}).out, "Activated");
  // clear answers whether the event is still activated afterwards.
  EXPECT_NE(cm.out.find(activated == "true" ? "TRUE" : "FALSE"), std::string::npos)
      << cm.out << " / Activated " << activated;
}

TEST_F(ServeProgram, OnlyKnownUsersGetInAndEachFailureIsLogged) {
  const std::filesystem::path credentials = state() / "serve" / "credentials";
  struct stat status {};
  ASSERT_EQ(stat(credentials.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(testing::fileText(credentials).find("secret"), std::string::npos);
  EXPECT_NE(testing::fileText(credentials).find("admin:$argon2id$"), std::string::npos);

  ServeProcess server({"--listen", "127.0.0.1:0"});
  const int port = server.port();
  ASSERT_GT(port, 0) << server.firstLine();
  const std::string path = "root/cimv2:VELSYS_Lease";
  struct Attempt {
    const char* credentials;
    bool admitted;
    const char* loggedUser;  // null: nothing logged
  };
  const Attempt attempts[] = {
      {"", false, nullptr},  // no credentials: asked for them, no login tried
      {"admin:wrong", false, "admin"},
      {"mallory:secret", false, "mallory"},
      {"admin:secret", true, nullptr},
  };
  std::size_t logged = 0;
  for (const Attempt& attempt : attempts) {
    const HostRun run = testing::wbemcli(attempt.credentials, port, "ein", path);
    EXPECT_EQ(run.code, attempt.admitted ? 0 : 16) << attempt.credentials << ": " << run.err;
    if (!attempt.admitted) {
      EXPECT_NE(run.err.find("sername/password"), std::string::npos) << run.err;
    }
    const std::vector<test::LogEntry> entries = test::applicationLog();
    if (attempt.loggedUser == nullptr) {
      EXPECT_EQ(entries.size(), logged) << attempt.credentials;
      continue;
    }
    ASSERT_EQ(entries.size(), ++logged) << attempt.credentials;
    const test::LogEntry& entry = entries.back();
    EXPECT_EQ(entry.source, kServeEventSource);
    EXPECT_EQ(entry.type, EVENTLOG_AUDIT_FAILURE);
    ASSERT_EQ(entry.strings.size(), 3u);
    EXPECT_EQ(entry.strings[1], attempt.loggedUser);
    EXPECT_EQ(entry.strings[2], "127.0.0.1");
  }

  // A password changed while the server runs counts from the next request.
  ASSERT_EQ(runHost({"serve", "--add-user", "admin"}, "printf 'changed\\n' |").code, 0);
  EXPECT_EQ(testing::wbemcli("admin:secret", port, "ein", path).code, 16);
  EXPECT_EQ(testing::wbemcli("admin:changed", port, "ein", path).code, 0);

  // A credential file others may read lets nobody in, and no server start.
  ASSERT_EQ(chmod(credentials.c_str(), 0640), 0);
  EXPECT_EQ(testing::wbemcli("admin:changed", port, "ein", path).code, 16);
  const HostRun refused = runHost({"serve", "--listen", "127.0.0.1:0"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("chmod 600"), std::string::npos) << refused.err;
}

TEST_F(ServeProgram, StartRulesRefuseWhatWouldExposePasswords) {
  struct Case {
    std::vector<std::string> arguments;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {{"--listen", "0.0.0.0:0"}, 1, "refusing to listen on 0.0.0.0 without TLS"},
      {{"--tls-cert", "cert.pem"}, 2, "--tls-cert and --tls-key go together"},
      {{"--listen", "127.0.0.1:70000"}, 2, "the port is a number"},
      {{"--max-connections", "0"}, 2, "--max-connections needs a number"},
      {{"--tls-cert", "/nonexistent.pem", "--tls-key", "/nonexistent.key"}, 1, "cannot be used"},
      {{"--add-user", "bad name"}, 1, "a user name is 1 to 64 letters"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"serve"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    const HostRun run = runHost(words, "exec </dev/null;");
    EXPECT_EQ(run.code, c.code) << c.message << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Without users there is nobody to serve.
  std::filesystem::remove(state() / "serve" / "credentials");
  const HostRun nobody = runHost({"serve", "--listen", "127.0.0.1:0"});
  EXPECT_EQ(nobody.code, 1);
  EXPECT_NE(nobody.err.find("--add-user"), std::string::npos) << nobody.err;
}

TEST_F(ServeProgram, TlsAllowsEveryAddressAndCarriesTheSameOperations) {
  const std::filesystem::path cert = state() / "cert.pem";
  const std::filesystem::path key = state() / "key.pem";
  const HostRun made = runShell(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost"
      " -keyout " +
      testing::shellQuoted(key.string()) + " -out " + testing::shellQuoted(cert.string()));
  ASSERT_EQ(made.code, 0) << made.err;
  ServeProcess server(
      {"--listen", "0.0.0.0:0", "--tls-cert", cert.string(), "--tls-key", key.string()});
  ASSERT_GT(server.port(), 0) << server.firstLine();
  EXPECT_NE(server.firstLine().find("https://"), std::string::npos);
  const HostRun ecn = testing::wbemcli(kGood, server.port(), "ecn",
                                       "root/cimv2:VELSYS_ProcessorEvent", {}, "https");
  ASSERT_EQ(ecn.code, 0) << ecn.err;
  EXPECT_NE(ecn.out.find("VELSYS_ProcessorPFEvent"), std::string::npos);
  // Plain HTTP to the TLS port gets no answer in the clear.
  EXPECT_EQ(testing::wbemcli(kGood, server.port(), "ecn", "root/cimv2:VELSYS_ProcessorEvent").code,
            16);
}

// A request to /cimom with `headers` and `body`.
std::string request(const std::string& headers, const std::string& body) {
  return "POST /cimom HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string call(const std::string& method, const std::string& inner,
                 const std::string& version = "2.0") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><CIM CIMVERSION=\"" + version +
         "\" DTDVERSION=\"2.0\"><MESSAGE ID=\"7\" PROTOCOLVERSION=\"1.0\"><SIMPLEREQ>"
         "<IMETHODCALL NAME=\"" +
         method +
         "\"><LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"cimv2\"/>"
         "</LOCALNAMESPACEPATH>" +
         inner + "</IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>";
}

// A request to /cimom with `headers` and a chunked body of `size` spaces.
std::string chunked(const std::string& headers, std::size_t size) {
  std::string bytes = "POST /cimom HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
                      "Transfer-Encoding: chunked\r\n\r\n";
  const std::size_t piece = 64 * 1024;
  for (std::size_t sent = 0; sent < size; sent += piece) {
    bytes += "10000\r\n" + std::string(piece, ' ') + "\r\n";
  }
  return bytes + "0\r\n\r\n";
}

std::string cimHeaders(const std::string& method, const std::string& object = "root%2Fcimv2") {
  return "Authorization: Basic YWRtaW46c2VjcmV0\r\nContent-Type: application/xml\r\n"
         "CIMOperation: MethodCall\r\nCIMMethod: " +
         method + "\r\nCIMObject: " + object + "\r\n";
}

TEST_F(ServeProgram, BadRequestsGetTheirAnswerAndOthersAreStillServed) {
  ServeProcess server({"--listen", "127.0.0.1:0", "--timeout", "1"});
  const int port = server.port();
  ASSERT_GT(port, 0) << server.firstLine();
  const std::string getClass =
      call("GetClass",
           "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"VELSYS_Lease\"/>"
           "</IPARAMVALUE>");
  const std::string good = request(cimHeaders("GetClass"), getClass);
  ASSERT_EQ(statusLine(testing::exchange(port, closing(good))), "HTTP/1.1 200 OK");

  struct Case {
    const char* what;
    std::string bytes;
    const char* status;
    const char* inReply;  // a header or a piece of the body
  };
  const std::string multi =
      "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\">"
      "<MULTIREQ/></MESSAGE></CIM>";
  const Case cases[] = {
      {"no credentials", request("CIMOperation: MethodCall\r\n", getClass), "401",
       "WWW-Authenticate: Basic"},
      {"bad credentials", request("Authorization: Basic YWRtaW46eA==\r\n", getClass), "401", ""},
      {"not a method call",
       request("Authorization: Basic YWRtaW46c2VjcmV0\r\nCIMOperation: MethodResponse\r\n",
               getClass),
       "400", "CIMError: unsupported-operation"},
      {"method header differs", request(cimHeaders("GetInstance"), getClass), "400",
       "CIMError: header-mismatch"},
      {"namespace header differs", request(cimHeaders("GetClass", "root%2Fother"), getClass), "400",
       "CIMError: header-mismatch"},
      {"not XML", request(cimHeaders("GetClass"), "<CIM CIMVERSION="), "400",
       "CIMError: request-not-well-formed"},
      {"not a request", request(cimHeaders("GetClass"), "<CIM CIMVERSION=\"2.0\"/>"), "400",
       "CIMError: request-not-valid"},
      {"other CIM version", request(cimHeaders("GetClass"), call("GetClass", "", "3.0")), "501",
       "CIMError: unsupported-cim-version"},
      {"several requests", request(cimHeaders("GetClass"), multi), "501",
       "CIMError: multiple-requests-unsupported"},
      {"not XML content",
       request("Authorization: Basic YWRtaW46c2VjcmV0\r\nContent-Type: text/plain\r\n"
               "CIMOperation: MethodCall\r\nCIMMethod: GetClass\r\nCIMObject: root%2Fcimv2\r\n",
               getClass),
       "415", ""},
      {"unsupported method", request(cimHeaders("References"), call("References", "")), "200",
       "<ERROR CODE=\"7\""},
      {"other namespace",
       request(cimHeaders("GetClass", "root%2Fother"),
               "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" "
               "PROTOCOLVERSION=\"1.0\"><SIMPLEREQ><IMETHODCALL NAME=\"GetClass\">"
               "<LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"other\"/>"
               "</LOCALNAMESPACEPATH></IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>"),
       "200", "<ERROR CODE=\"3\""},
      {"header over 8 KiB",
       request(cimHeaders("GetClass") + "X-Pad: " + std::string(9000, 'a') + "\r\n", getClass),
       "400", ""},
      {"body over 4 MiB", request(cimHeaders("GetClass"), std::string(5 * 1024 * 1024, ' ')), "413",
       ""},
      {"request line over 8 KiB", "POST /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", "414",
       ""},
      {"other path", "POST /other HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "404", ""},
      {"not HTTP", std::string("\x16\x03\x01\x00\x05hello\r\n\r\n", 14), "400", ""},
      {"chunked body over 4 MiB", chunked(cimHeaders("GetClass"), 5 * 1024 * 1024), "413",
       "Connection: close"},
      {"chunked body not well formed",
       "POST /cimom HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cimHeaders("GetClass") +
           "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n",
       "400", "Connection: close"},
      {"body stalls", request(cimHeaders("GetClass"), getClass).substr(0, good.size() - 20), "408",
       "Connection: close"},
      {"headers stall", "POST /cimom HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le", "408", ""},
  };
  for (const Case& c : cases) {
    const std::string reply = exchange(port, c.bytes);
    EXPECT_EQ(statusLine(reply).substr(9, 3), c.status) << c.what << ": " << statusLine(reply);
    EXPECT_NE(reply.find(c.inReply), std::string::npos) << c.what << ": " << reply;
    // Each answer ends its connection.
    EXPECT_EQ(reply.find("<open>"), std::string::npos) << c.what;
    EXPECT_EQ(statusLine(testing::exchange(port, closing(good))), "HTTP/1.1 200 OK")
        << "after " << c.what;
  }

  // A client that stalls in the middle of its request holds one worker
  // until the time-out, and is then disconnected; others are served.
  std::string stalled;
  std::thread staller([&] {
    stalled = exchange(port, "POST /cimom HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le",
                       std::chrono::seconds(20));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const HostRun served = cli(port, "ecn", "VELSYS_ProcessorEvent");
  EXPECT_EQ(served.code, 0) << served.err;
  staller.join();
  EXPECT_EQ(statusLine(stalled), "HTTP/1.1 408 Request Timeout") << stalled;
  EXPECT_EQ(stalled.find("<open>"), std::string::npos) << stalled;

  // A connection carries one request after another, and is closed when it
  // stays idle.
  testing::Connection kept(port);
  for (int i = 0; i < 3; ++i) {
    const std::string reply = kept.ask(good);
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK") << "request " << i << ": " << reply;
    EXPECT_NE(reply.find("</CIM>"), std::string::npos) << reply;
  }
  EXPECT_TRUE(kept.closedWithin(std::chrono::seconds(10)));
  // A request without credentials is challenged on a connection that stays
  // open for the retry with them.
  testing::Connection refused(port);
  EXPECT_EQ(statusLine(refused.ask(request("CIMOperation: MethodCall\r\n", getClass))).substr(9, 3),
            "401");
  EXPECT_EQ(statusLine(refused.ask(good)), "HTTP/1.1 200 OK");
  // A chunked body over the limit is refused, and the client asked to end
  // the connection.
  testing::Connection oversized(port);
  const std::string tooLarge = oversized.ask(chunked(cimHeaders("GetClass"), 5 * 1024 * 1024));
  EXPECT_EQ(statusLine(tooLarge), "HTTP/1.1 413 Payload Too Large") << tooLarge;
  EXPECT_TRUE(oversized.closedWithin(std::chrono::seconds(10)));

  std::string rest;
  EXPECT_EQ(server.stop(SIGINT, &rest), 0);
  EXPECT_NE(rest.find("stopped"), std::string::npos) << rest;
}

// ExecQuery (wbemcli has no operation for it) answers the instances, and
// only the selected properties and keys, that `cimhost query` shows for the
// same state; a query in error answers its CIM status.
TEST_F(ServeProgram, ExecQueryAnswersWhatTheQueryCommandShows) {
  for (const char* lease : {"Name=L1", "Name=l2", "Name=L3"}) {
    const std::string end =
        std::string(lease) == "Name=L1" ? "20200101000000.000000+000" : "20300101000000.000000+000";
    ASSERT_EQ(runHost({"create", "VELSYS_Lease", lease, "LeaseEndDate=" + end}).code, 0);
  }
  ServeProcess server({"--listen", "127.0.0.1:0"});
  const int port = server.port();
  ASSERT_GT(port, 0) << server.firstLine();
  const auto execQuery = [&](const std::string& query) {
    std::string wql;
    for (const char c : query) {
      wql += c == '<' ? std::string("&lt;") : c == '>' ? std::string("&gt;") : std::string(1, c);
    }
    return testing::exchange(
        port, closing(request(cimHeaders("ExecQuery"),
                              call("ExecQuery",
                                   "<IPARAMVALUE NAME=\"QueryLanguage\"><VALUE>WQL</VALUE>"
                                   "</IPARAMVALUE><IPARAMVALUE NAME=\"Query\"><VALUE>" +
                                       wql + "</VALUE></IPARAMVALUE>"))));
  };
  const std::string wql =
      "select name from velsys_lease where LeaseEndDate > '2025' and Name <> 'L3'";
  const std::string reply = execQuery(wql);
  const HostRun shown = runHost({"query", wql});
  ASSERT_EQ(shown.code, 0) << shown.err;
  for (const char* name : {"L1", "l2", "L3"}) {
    const bool listed =
        shown.out.find(std::string("VELSYS_Lease.Name=\"") + name + "\"") != std::string::npos;
    EXPECT_EQ(reply.find(std::string("<VALUE>") + name + "</VALUE>") != std::string::npos, listed)
        << name << ": " << reply << "\n"
        << shown.out;
  }
  EXPECT_EQ(testing::occurrences(reply, "<VALUE.OBJECTWITHPATH>"), 1u) << reply;
  EXPECT_EQ(reply.find("LeaseEndDate"), std::string::npos) << reply;
  struct Failure {
    const char* wql;
    const char* code;
  };
  const Failure failures[] = {
      {"SELECT * FROM VELSYS_Lease WHERE", "<ERROR CODE=\"15\""},
      {"SELECT Colour FROM VELSYS_Lease", "<ERROR CODE=\"15\""},
      {"SELECT * FROM VELSYS_NoSuchClass", "<ERROR CODE=\"5\""},
  };
  for (const Failure& failure : failures) {
    EXPECT_NE(execQuery(failure.wql).find(failure.code), std::string::npos) << failure.wql;
  }
}

// With every worker busy, a further connection is answered 503 at once and
// closed; once a worker is free again, requests are served.
TEST_F(ServeProgram, AConnectionOverTheCapIsTurnedAway) {
  ServeProcess server({"--listen", "127.0.0.1:0", "--timeout", "3", "--max-connections", "1"});
  const int port = server.port();
  ASSERT_GT(port, 0) << server.firstLine();
  const std::string good =
      request(cimHeaders("GetClass"),
              call("GetClass",
                   "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"VELSYS_Lease\"/>"
                   "</IPARAMVALUE>"));
  std::string stalled;
  std::thread staller([&] {
    stalled =
        exchange(port, "POST /cimom HTTP/1.1\r\nHost: 127.0.0.1\r\n", std::chrono::seconds(20));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  const std::string turnedAway = testing::exchange(port, closing(good));
  EXPECT_EQ(statusLine(turnedAway), "HTTP/1.1 503 Service Unavailable") << turnedAway;
  EXPECT_NE(turnedAway.find("Connection: close"), std::string::npos) << turnedAway;
  EXPECT_EQ(turnedAway.find("<open>"), std::string::npos) << turnedAway;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  staller.join();
  EXPECT_EQ(statusLine(stalled), "HTTP/1.1 408 Request Timeout") << stalled;
  EXPECT_EQ(statusLine(testing::exchange(port, closing(good))), "HTTP/1.1 200 OK");
}

TEST_F(ServeProgram, ASignalLetsTheRequestInFlightFinishAndTakesNoNewOnes) {
  ServeProcess server({"--listen", "127.0.0.1:0"});
  const int port = server.port();
  ASSERT_GT(port, 0) << server.firstLine();
  const std::string body = call("GetClass",
                                "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"VELSYS_Lease\"/>"
                                "</IPARAMVALUE>");
  const std::string whole = request(cimHeaders("GetClass"), body);
  const std::size_t half = whole.size() - body.size() / 2;

  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(send(fd, whole.data(), half, MSG_NOSIGNAL), static_cast<ssize_t>(half));
  // The server is reading this request when the signal comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(server.pid(), SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(exchange(port, whole), "<no connection>");
  ASSERT_EQ(send(fd, whole.data() + half, whole.size() - half, MSG_NOSIGNAL),
            static_cast<ssize_t>(whole.size() - half));
  std::string reply;
  char buffer[4096];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
  EXPECT_NE(reply.find("<CLASS NAME=\"VELSYS_Lease\">"), std::string::npos) << reply;
  std::string rest;
  EXPECT_EQ(server.stop(SIGTERM, &rest), 0);
  EXPECT_NE(rest.find("stopped"), std::string::npos) << rest;
}

}  // namespace
}  // namespace tessel::cimhost
