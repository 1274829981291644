// The machine state as a store of record, through the built command-line
// host: concurrent processes lose nothing, a write that cannot be made is
// reported and changes nothing, damaged state is refused and left alone, a
// process killed while writing leaves a state that opens with every
// committed change, and the files' modes do not follow the caller's umask.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/cimhost/host_program.h"
#include "tests/support/machine_prefix.h"

extern char** environ;

namespace tessel::cimhost {
namespace {

using testing::occurrences;
using testing::runHost;

// Runs `work(process, round)` for `rounds` rounds in each of `processes`
// child processes at once; the number of runs that failed, each printed.
int inParallel(int processes, int rounds, const std::function<bool(int, int)>& work) {
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t child = fork();
    if (child == 0) {
      int failures = 0;
      for (int r = 0; r < rounds; ++r) failures += work(p, r) ? 0 : 1;
      _exit(failures > 255 ? 255 : failures);
    }
    children.push_back(child);
  }
  int failures = 0;
  for (const pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    failures += WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
  }
  return failures;
}

bool succeeds(const std::vector<std::string>& arguments) {
  const auto run = runHost(arguments);
  if (run.code != 0) std::fprintf(stderr, "%s", run.err.c_str());
  return run.code == 0;
}

std::size_t countOf(const std::string& className) {
  const auto run = runHost({"--json", "instances", className});
  EXPECT_EQ(run.code, 0) << run.err;
  return occurrences(run.out, "\"__RELPATH\"");
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(StateStore, ConcurrentCreatesAndDeletesLoseNothing) {
  test::MachinePrefix prefix;
  // 8 processes x 25 creates of distinct instances.
  EXPECT_EQ(inParallel(8, 25,
                       [](int p, int r) {
                         return succeeds({"create", "VELSYS_Lease",
                                          "Name=p" + std::to_string(p) + "-" + std::to_string(r)});
                       }),
            0);
  EXPECT_EQ(countOf("VELSYS_Lease"), 200u);
  // Creates beside deletes: half the processes delete what they create.
  EXPECT_EQ(
      inParallel(8, 5,
                 [](int p, int r) {
                   const std::string name = "q" + std::to_string(p) + "-" + std::to_string(r);
                   if (!succeeds({"create", "VELSYS_Lease", "Name=" + name})) return false;
                   return p % 2 == 0 || succeeds({"delete", "VELSYS_Lease.Name=\"" + name + "\""});
                 }),
      0);
  EXPECT_EQ(countOf("VELSYS_Lease"), 220u);
}

TEST(StateStore, ConcurrentConsumersCompilesAndRaisesLoseNothing) {
  test::MachinePrefix prefix;
  ASSERT_TRUE(succeeds({"register"}));
  const std::size_t schemaFilters = countOf("__EventFilter");
  EXPECT_EQ(inParallel(8, 3,
                       [](int p, int r) {
                         return succeeds({"consumer", "create",
                                          "log" + std::to_string(p) + std::to_string(r), "--event",
                                          "VELSYS_FanEvent"});
                       }),
            0);
  EXPECT_EQ(countOf("__EventConsumer"), 24u);
  EXPECT_EQ(countOf("__EventFilter"), schemaFilters + 24u);
  EXPECT_EQ(countOf("__FilterToConsumerBinding"), 24u);

  // Six files of one name, each with a class of its own.
  for (int p = 0; p < 6; ++p) {
    std::filesystem::create_directories(prefix.path() / std::to_string(p));
    writeFile(prefix.path() / std::to_string(p) / "same.mof", "class Same" + std::to_string(p) +
                                                                  " { [key] string Id; };\n"
                                                                  "instance of Same" +
                                                                  std::to_string(p) +
                                                                  " { Id = \"one\"; };\n");
  }
  EXPECT_EQ(
      inParallel(
          6, 1,
          [&](int p, int) {
            return succeeds({"compile", (prefix.path() / std::to_string(p) / "same.mof").string()});
          }),
      0);
  for (int p = 0; p < 6; ++p) EXPECT_EQ(countOf("Same" + std::to_string(p)), 1u);

  // Raised events all reach the event log through one consumer.
  ASSERT_TRUE(succeeds({"consumer", "create", "log", "--event", "VELSYS_GenericEvent"}));
  EXPECT_EQ(inParallel(8, 3,
                       [](int p, int r) {
                         return succeeds(
                             {"raise", "VELSYS_FanEvent", "Severity=2",
                              "Description=event " + std::to_string(p) + "-" + std::to_string(r)});
                       }),
            0);
  const auto log = runHost({"--json", "log"});
  ASSERT_EQ(log.code, 0) << log.err;
  EXPECT_EQ(occurrences(log.out, "\"Text\": \"event "), 24u) << log.out;
}

// The launcher that runs cimhost unable to write a read-only directory:
// root writes anywhere unless it gives up the capability to.
std::string readOnlyLauncher() {
  return geteuid() == 0 ? "setpriv --bounding-set -dac_override,-dac_read_search,-fowner" : "";
}

// A command that writes, run where writing fails: it exits 1 with one line
// naming the state directory and the cause, and the state is as it was.
TEST(StateStore, AWriteThatFailsIsReportedAndChangesNothing) {
  test::MachinePrefix prefix;
  ASSERT_TRUE(succeeds({"register"}));
  ASSERT_TRUE(succeeds({"create", "VELSYS_Lease", "Name=car"}));
  ASSERT_TRUE(succeeds({"consumer", "create", "log", "--event", "VELSYS_GenericEvent"}));
  const std::string mof = (prefix.path() / "extra.mof").string();
  writeFile(mof, "class Extra { [key] string Id; };\n");
  const std::vector<std::vector<std::string>> writes = {
      {"create", "VELSYS_Lease", "Name=boat"},
      {"set", "VELSYS_Lease.Name=\"car\"", "LeaseEndDate=20270101000000.000000+000"},
      {"delete", "VELSYS_Lease.Name=\"car\""},
      {"consumer", "create", "other", "--event", "VELSYS_FanEvent"},
      {"compile", mof},
  };
  struct Condition {
    const char* name;
    std::string launcher;
    std::function<void()> before, after;
    const char* cause;
  };
  const std::filesystem::path cim = prefix.path() / "cim";
  // The repository's directory and files, made read-only or writable again.
  const auto writable = [&](bool yes) {
    const auto option =
        yes ? std::filesystem::perm_options::add : std::filesystem::perm_options::remove;
    for (const auto& entry : std::filesystem::directory_iterator(cim)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write, option);
    }
    std::filesystem::permissions(cim, std::filesystem::perms::owner_write, option);
  };
  const Condition conditions[] = {
      {"read-only state", readOnlyLauncher(), [&] { writable(false); }, [&] { writable(true); },
       "readonly database"},
      {"file size limit", "ulimit -f 1; exec", [] {}, [] {}, "File too large"},
  };
  for (const Condition& condition : conditions) {
    condition.before();
    const auto before = testing::directorySnapshot(prefix.path());
    for (const auto& arguments : writes) {
      SCOPED_TRACE(std::string(condition.name) + ": " + arguments[0] + " " + arguments[1]);
      const auto run = runHost(arguments, condition.launcher);
      EXPECT_EQ(run.code, 1) << run.out;
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find("state directory " + prefix.path().string() + ": "), std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find(condition.cause), std::string::npos) << run.err;
      EXPECT_EQ(occurrences(run.err, "\n"), 1u) << run.err;
      EXPECT_TRUE(testing::directorySnapshot(prefix.path()) == before);
    }
    condition.after();
  }
  EXPECT_EQ(countOf("VELSYS_Lease"), 1u);
}

// A database that is damaged or of a newer version stops every command
// with the file to restore, and is left byte for byte as it was.
TEST(StateStore, DamagedOrNewerDatabaseIsRefusedAndLeftAlone) {
  struct Damage {
    const char* name;
    std::function<void(const std::filesystem::path&)> apply;
    const char* message;
  };
  const Damage damages[] = {
      {"garbage", [](const std::filesystem::path& db) { writeFile(db, std::string(8192, 'x')); },
       "damaged: restore"},
      {"truncated header",
       [](const std::filesystem::path& db) {
         std::string text = testing::fileText(db);
         text.replace(0, 16, "Not a database!!");
         writeFile(db, text);
       },
       "damaged: restore"},
      {"newer version",
       [](const std::filesystem::path& db) {
         std::string text = testing::fileText(db);
         text[60] = 0x7F;  // user_version, a big-endian integer at offset 60
         writeFile(db, text);
       },
       "newer version"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    test::MachinePrefix prefix;
    ASSERT_TRUE(succeeds({"create", "VELSYS_Lease", "Name=car"}));
    const std::filesystem::path db = prefix.path() / "cim" / "repository.db";
    damage.apply(db);
    const std::string damaged = testing::fileText(db);
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"instances", "VELSYS_Lease"}, {"create", "VELSYS_Lease", "Name=boat"}, {"check"}}) {
      const auto run = runHost(arguments);
      EXPECT_EQ(run.code, 1) << arguments[0];
      EXPECT_NE(run.err.find(db.string()), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(damage.message), std::string::npos) << run.err;
      EXPECT_EQ(testing::fileText(db), damaged);
    }
  }
}

// A registry hive that is cut short or garbled stops every command (those
// that only read it too) with the file to restore and where it is damaged,
// and is left byte for byte as it was.
TEST(StateStore, DamagedHiveIsRefusedAndLeftAlone) {
  struct Damage {
    const char* name;
    std::function<std::string(std::string)> apply;
  };
  const Damage damages[] = {
      {"cut short", [](std::string text) { return text.substr(0, text.size() * 2 / 3); }},
      {"garbled line",
       [](std::string text) { return text.insert(text.find("\n[") + 1, "#!garbage\n"); }},
      {"binary",
       [](std::string text) { return text.replace(40, 8, std::string("\0\x01\xff\0", 4)); }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    test::MachinePrefix prefix;
    ASSERT_TRUE(succeeds({"register"}));
    const std::filesystem::path hive = prefix.path() / "registry.reg";
    writeFile(hive, damage.apply(testing::fileText(hive)));
    const auto before = testing::directorySnapshot(prefix.path());
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"log"}, {"register"}, {"create", "VELSYS_Lease", "Name=boat"}, {"check"}}) {
      const auto run = runHost(arguments);
      EXPECT_EQ(run.code, 1) << arguments[0];
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find("the registry hive " + hive.string() + " is damaged at line "),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("restore " + hive.string() + " from a backup"), std::string::npos)
          << run.err;
      EXPECT_EQ(occurrences(run.err, "\n"), 1u) << run.err;
      EXPECT_TRUE(testing::directorySnapshot(prefix.path()) == before);
    }
  }
}

// Processes killed at any moment of a create leave a state that opens and
// holds every create that reported success.
TEST(StateStore, KilledWritersLeaveEveryCommittedChange) {
  test::MachinePrefix prefix;
  std::size_t committed = 0;
  for (int round = 0; round < 12; ++round) {
    const std::string name = "Name=k" + std::to_string(round);
    const char* argv[] = {TESSEL_CIMHOST_PATH, "create", "VELSYS_Lease", name.c_str(), nullptr};
    pid_t child = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&child, TESSEL_CIMHOST_PATH, &actions, nullptr, const_cast<char**>(argv),
                          environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    std::this_thread::sleep_for(std::chrono::milliseconds(15 * round));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++committed;
    const auto check = runHost({"check"});
    ASSERT_EQ(check.code, 0) << check.err;
  }
  EXPECT_GE(countOf("VELSYS_Lease"), committed);
  EXPECT_LE(countOf("VELSYS_Lease"), 12u);

  // Registration killed at any moment leaves a hive that reads, with the
  // registration whole or absent; the next writer clears what the killed
  // ones left behind.
  for (int round = 0; round < 8; ++round) {
    const char* argv[] = {TESSEL_CIMHOST_PATH, round % 2 == 0 ? "register" : "unregister", nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, TESSEL_CIMHOST_PATH, nullptr, nullptr, const_cast<char**>(argv),
                          environ),
              0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * round));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const auto check = runHost({"check"});
    ASSERT_EQ(check.code, 0) << check.err;
  }
  ASSERT_TRUE(succeeds({"register"}));
  for (const auto& entry : std::filesystem::directory_iterator(prefix.path())) {
    EXPECT_EQ(entry.path().filename().string().find("registry.reg.tmp"), std::string::npos);
  }
}

mode_t modeOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(StateStore, ModesDoNotFollowTheUmask) {
  test::MachinePrefix prefix;
  for (const char* umask : {"077", "000"}) {
    SCOPED_TRACE(std::string("umask ") + umask);
    const std::filesystem::path state = prefix.path() / (std::string("fresh") + umask);
    const std::string launcher = std::string("umask ") + umask + "; exec";
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--prefix", state.string(), "register"},
             {"--prefix", state.string(), "create", "VELSYS_Lease", "Name=car"},
             {"--prefix", state.string(), "consumer", "create", "log", "--event",
              "VELSYS_GenericEvent"},
             {"--prefix", state.string(), "raise", "VELSYS_FanEvent", "Severity=2",
              "Description=Fan 2 stopped."}}) {
      const auto run = runHost(arguments, launcher);
      ASSERT_EQ(run.code, 0) << run.err;
    }
    for (const char* directory : {"", "cim", "eventlog"}) {
      EXPECT_EQ(modeOf(state / directory), 0755u) << directory;
    }
    for (const char* file :
         {"registry.reg", "registry.reg.lock", "cim/repository.db", "cim/repository.db-wal",
          "cim/repository.db-shm", "eventlog/eventlog.db", "eventlog/eventlog.db-wal",
          "eventlog/eventlog.db-shm"}) {
      EXPECT_EQ(modeOf(state / file), 0644u) << file;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(state)) {
      EXPECT_EQ(modeOf(entry.path()) & S_IWOTH, 0u) << entry.path();
    }
  }
  // A user who may only read reads: the repository, and the event log with
  // the descriptions from the registered message file.
  if (geteuid() == 0) {
    const std::filesystem::path state = prefix.path() / "fresh077";
    const std::string reader = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    const auto read = runHost({"--prefix", state.string(), "instances", "VELSYS_Lease"}, reader);
    EXPECT_EQ(read.code, 0) << read.err;
    EXPECT_NE(read.out.find("VELSYS_Lease.Name=\"car\""), std::string::npos) << read.out;
    const auto log = runHost({"--prefix", state.string(), "log"}, reader);
    EXPECT_EQ(log.code, 0) << log.err;
    EXPECT_NE(log.out.find("Overseer Agent  5   Fan 2 stopped."), std::string::npos) << log.out;
    EXPECT_EQ(log.out.find("cannot be found"), std::string::npos) << log.out;
    const auto check = runHost({"--prefix", state.string(), "check"}, reader);
    EXPECT_EQ(check.code, 0) << check.err;
  }
}

}  // namespace
}  // namespace tessel::cimhost
