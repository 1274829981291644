// The event log of the host layer: one journal file per log under the
// machine's state directory, read back in the platform's record layout.
//
// Journal format: text, one record per line, fields separated by
// tabs, after a first line that names the fields:
//
//   record  generated  written  event-id  type  category  source  computer
//   data-hex  string-count  string...
//
// Times are seconds since 1970-01-01 UTC.  Text fields are the ANSI bytes
// that ReportEventA received, with backslash, tab, line feed, carriage
// return and the other control bytes written as \\, \t, \n, \r and \xHH.
//
// Writers take an exclusive flock on the log's lock file, read the last
// record number from the end of the journal and append one whole line with
// one write, so threads and processes may write at once and record numbers
// stay consecutive.  Readers need no lock: they only parse complete lines.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/eventlog.h"
#include "platform/host/machine_state.h"
#include "platform/host/src/ascii.h"
#include "platform/host/src/kernel_object.h"

namespace tessel::host {

namespace {

constexpr char kHeader[] =
    "# record\tgenerated\twritten\tevent-id\ttype\tcategory\tsource\tcomputer\tdata-hex\t"
    "string-count\tstring...\n";
constexpr DWORD kMaximumReadSize = 0x7FFFF;
// The Reserved field of every record: "LfLe".
constexpr DWORD kRecordSignature = 0x654c664c;

struct Record {
  DWORD number = 0;
  DWORD generated = 0;
  DWORD written = 0;
  DWORD eventId = 0;
  WORD type = 0;
  WORD category = 0;
  std::string source;
  std::string computer;
  std::string data;
  std::vector<std::string> strings;
};

// An open file descriptor, closed when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

 private:
  int fd_;
};

std::filesystem::path logDirectory() {
  return machineStateDirectory() / "eventlog";
}

// The journal of the log `name`: one of the three standard logs, any other
// name being the Application log.
std::filesystem::path journalOf(std::string_view name) {
  std::string log = "Application";
  for (std::string_view known : {"System", "Security"}) {
    if (equalsIgnoreCaseAscii(name, known)) log = known;
  }
  return logDirectory() / (log + ".journal");
}

// The computer's NetBIOS name, as the platform records it.
std::string computerName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  std::string name;
  for (const char* p = host; *p != '\0' && *p != '.' && name.size() < 15; ++p) {
    name += toUpperAscii(*p);
  }
  return name;
}

void appendEscaped(std::string& out, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\x";
          out += kDigits[byte >> 4];
          out += kDigits[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
}

bool unescape(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 'x': {
        const int high = i + 1 < text.size() ? hexDigitValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexDigitValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

std::string recordLine(const Record& record) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string line;
  for (const DWORD value : {record.number, record.generated, record.written, record.eventId,
                            DWORD{record.type}, DWORD{record.category}}) {
    line += std::to_string(value);
    line += '\t';
  }
  appendEscaped(line, record.source);
  line += '\t';
  appendEscaped(line, record.computer);
  line += '\t';
  for (const char c : record.data) {
    const auto byte = static_cast<unsigned char>(c);
    line += kDigits[byte >> 4];
    line += kDigits[byte & 0xF];
  }
  line += '\t';
  line += std::to_string(record.strings.size());
  for (const std::string& text : record.strings) {
    line += '\t';
    appendEscaped(line, text);
  }
  line += '\n';
  return line;
}

template <class Number>
bool parseNumber(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Parses one journal line (without its line feed); false for the header and
// for anything malformed.
bool parseRecord(std::string_view line, Record& record) {
  if (line.empty() || line.front() == '#') return false;
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (fields.size() < 10) return false;
  std::size_t count = 0;
  if (!parseNumber(fields[0], record.number) || !parseNumber(fields[1], record.generated) ||
      !parseNumber(fields[2], record.written) || !parseNumber(fields[3], record.eventId) ||
      !parseNumber(fields[4], record.type) || !parseNumber(fields[5], record.category) ||
      !unescape(fields[6], record.source) || !unescape(fields[7], record.computer) ||
      !parseNumber(fields[9], count) || fields.size() != 10 + count) {
    return false;
  }
  const std::string_view hex = fields[8];
  if (hex.size() % 2 != 0) return false;
  record.data.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigitValue(hex[i]);
    const int low = hexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    record.data += static_cast<char>(high * 16 + low);
  }
  record.strings.assign(count, std::string());
  for (std::size_t i = 0; i < count; ++i) {
    if (!unescape(fields[10 + i], record.strings[i])) return false;
  }
  return true;
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool readAt(int fd, std::string& out, off_t offset, std::size_t size) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got =
        ::pread(fd, out.data() + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// The number of the journal's last record (0 when it has none), reading
// backwards from its end.  `endsWithNewline` tells whether the last line is
// complete.
bool lastRecordNumber(int fd, off_t size, DWORD& number, bool& endsWithNewline) {
  number = 0;
  endsWithNewline = true;
  if (size == 0) return true;
  std::string tail;
  for (off_t chunk = 4096;; chunk *= 2) {
    const off_t start = size > chunk ? size - chunk : 0;
    if (!readAt(fd, tail, start, static_cast<std::size_t>(size - start))) return false;
    endsWithNewline = tail.back() == '\n';
    std::size_t end = endsWithNewline ? tail.size() - 1 : tail.size();
    while (true) {
      const std::size_t newline = end == 0 ? std::string::npos : tail.rfind('\n', end - 1);
      if (newline == std::string::npos && start != 0) break;  // line starts before the chunk
      const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
      Record record;
      if (parseRecord(std::string_view(tail).substr(begin, end - begin), record)) {
        number = record.number;
        return true;
      }
      if (newline == std::string::npos) return true;  // the whole file holds no record
      end = newline;
    }
  }
}

// Appends `record` to `journal` with the next record number.
bool appendRecord(const std::filesystem::path& journal, Record& record) {
  std::error_code ignored;
  std::filesystem::create_directories(journal.parent_path(), ignored);
  std::filesystem::path lockPath = journal;
  lockPath.replace_extension(".lock");
  const FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!lock) return false;
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  // The lock goes with the descriptor.
  const FileDescriptor file(::open(journal.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!file) return false;
  struct stat status;
  if (::fstat(file.get(), &status) != 0) return false;
  DWORD last = 0;
  bool endsWithNewline = true;
  if (!lastRecordNumber(file.get(), status.st_size, last, endsWithNewline)) return false;
  record.number = last + 1;
  std::string text;
  if (status.st_size == 0) text = kHeader;
  if (!endsWithNewline) text += '\n';  // a torn line from a writer that died
  text += recordLine(record);
  return writeAll(file.get(), text);
}

DWORD alignedToDword(DWORD size) noexcept {
  return (size + 3u) & ~3u;
}

// The size of `record` in the platform's layout.
DWORD layoutSize(const Record& record) noexcept {
  DWORD size = sizeof(EVENTLOGRECORD);
  size += static_cast<DWORD>(record.source.size() + 1 + record.computer.size() + 1);
  size = alignedToDword(size);
  for (const std::string& text : record.strings) size += static_cast<DWORD>(text.size() + 1);
  size += static_cast<DWORD>(record.data.size());
  return alignedToDword(size) + sizeof(DWORD);
}

// Writes `record` in the platform's layout at `out`, which holds
// layoutSize(record) bytes.
void writeLayout(const Record& record, BYTE* out) {
  const DWORD length = layoutSize(record);
  std::memset(out, 0, length);
  EVENTLOGRECORD header{};
  header.Length = length;
  header.Reserved = kRecordSignature;
  header.RecordNumber = record.number;
  header.TimeGenerated = record.generated;
  header.TimeWritten = record.written;
  header.EventID = record.eventId;
  header.EventType = record.type;
  header.NumStrings = static_cast<WORD>(record.strings.size());
  header.EventCategory = record.category;
  DWORD at = sizeof header;
  const auto put = [&](const std::string& text) {
    std::memcpy(out + at, text.data(), text.size());
    at += static_cast<DWORD>(text.size() + 1);
  };
  put(record.source);
  put(record.computer);
  at = alignedToDword(at);
  header.UserSidOffset = at;
  header.UserSidLength = 0;
  header.StringOffset = at;
  for (const std::string& text : record.strings) put(text);
  header.DataOffset = at;
  header.DataLength = static_cast<DWORD>(record.data.size());
  std::memcpy(out + at, record.data.data(), record.data.size());
  std::memcpy(out, &header, sizeof header);
  std::memcpy(out + length - sizeof(DWORD), &length, sizeof length);
}

class EventSource final : public KernelObject {
 public:
  EventSource(std::string name, std::filesystem::path journal)
      : KernelObject(ObjectKind::EventSource),
        name_(std::move(name)),
        journal_(std::move(journal)) {}

  const std::string& name() const noexcept { return name_; }
  const std::filesystem::path& journal() const noexcept { return journal_; }

 private:
  const std::string name_;
  const std::filesystem::path journal_;
};

// A read handle: the records parsed so far and the read position.
class LogReader final : public KernelObject {
 public:
  explicit LogReader(std::filesystem::path journal)
      : KernelObject(ObjectKind::EventLogReader), journal_(std::move(journal)) {}

  std::mutex lock;
  std::vector<Record> records;
  // Whether a read has succeeded yet, and the index of the record that the
  // next sequential read starts with (-1 or the record count once a read
  // ran off the beginning or the end).
  bool started = false;
  long long next = 0;

  // Parses what writers have appended since the last call.
  void refresh() {
    const FileDescriptor file(::open(journal_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return;
    struct stat status;
    if (::fstat(file.get(), &status) != 0) return;
    if (status.st_size < parsedBytes_) {  // replaced by a shorter journal: start again
      records.clear();
      parsedBytes_ = 0;
      started = false;
    }
    if (status.st_size == parsedBytes_) return;
    std::string text;
    if (!readAt(file.get(), text, parsedBytes_,
                static_cast<std::size_t>(status.st_size - parsedBytes_))) {
      return;
    }
    std::size_t begin = 0;
    for (std::size_t newline; (newline = text.find('\n', begin)) != std::string::npos;
         begin = newline + 1) {
      Record record;
      if (parseRecord(std::string_view(text).substr(begin, newline - begin), record)) {
        records.push_back(std::move(record));
      }
    }
    parsedBytes_ += static_cast<off_t>(begin);
  }

 private:
  const std::filesystem::path journal_;
  off_t parsedBytes_ = 0;
};

bool isLocalServer(LPCSTR server) noexcept {
  return server == nullptr || *server == '\0';
}

}  // namespace

}  // namespace tessel::host

using namespace tessel::host;

namespace {

// A handle to the object that `make` builds for the source or log
// `name` of the server `server`, with the checks and status codes that
// RegisterEventSourceA and OpenEventLogA share.
template <typename Make>
HANDLE openLogObject(LPCSTR server, LPCSTR name, Make make) {
  if (!isLocalServer(server)) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    return openHandle(make());
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

}  // namespace

extern "C" HANDLE RegisterEventSourceA(LPCSTR lpUNCServerName, LPCSTR lpSourceName) {
  return openLogObject(lpUNCServerName, lpSourceName, [&] {
    return std::make_shared<EventSource>(lpSourceName, journalOf("Application"));
  });
}

extern "C" BOOL DeregisterEventSource(HANDLE hEventLog) {
  return closeHandleOfKind(hEventLog, ObjectKind::EventSource);
}

extern "C" BOOL ReportEventA(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID,
                             PSID /*lpUserSid*/, WORD wNumStrings, DWORD dwDataSize,
                             LPCSTR* lpStrings, LPVOID lpRawData) {
  const auto source = objectOf<EventSource>(hEventLog, ObjectKind::EventSource);
  if (!source) return FALSE;
  if ((wNumStrings > 0 && lpStrings == nullptr) || (dwDataSize > 0 && lpRawData == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    Record record;
    record.generated = record.written = static_cast<DWORD>(std::time(nullptr));
    record.eventId = dwEventID;
    record.type = wType;
    record.category = wCategory;
    record.source = source->name();
    record.computer = computerName();
    for (WORD i = 0; i < wNumStrings; ++i) {
      record.strings.emplace_back(lpStrings[i] != nullptr ? lpStrings[i] : "");
    }
    record.data.assign(static_cast<const char*>(lpRawData), dwDataSize);
    if (!appendRecord(source->journal(), record)) {
      SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT);
      return FALSE;
    }
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

extern "C" HANDLE OpenEventLogA(LPCSTR lpUNCServerName, LPCSTR lpSourceName) {
  return openLogObject(lpUNCServerName, lpSourceName,
                       [&] { return std::make_shared<LogReader>(journalOf(lpSourceName)); });
}

extern "C" BOOL CloseEventLog(HANDLE hEventLog) {
  return closeHandleOfKind(hEventLog, ObjectKind::EventLogReader);
}

extern "C" BOOL ReadEventLogA(HANDLE hEventLog, DWORD dwReadFlags, DWORD dwRecordOffset,
                              LPVOID lpBuffer, DWORD nNumberOfBytesToRead, DWORD* pnBytesRead,
                              DWORD* pnMinNumberOfBytesNeeded) {
  const auto reader = objectOf<LogReader>(hEventLog, ObjectKind::EventLogReader);
  if (!reader) return FALSE;
  const bool sequential = (dwReadFlags & EVENTLOG_SEQUENTIAL_READ) != 0;
  const bool seek = (dwReadFlags & EVENTLOG_SEEK_READ) != 0;
  const bool forwards = (dwReadFlags & EVENTLOG_FORWARDS_READ) != 0;
  const bool backwards = (dwReadFlags & EVENTLOG_BACKWARDS_READ) != 0;
  if (sequential == seek || forwards == backwards || pnBytesRead == nullptr ||
      pnMinNumberOfBytesNeeded == nullptr || (lpBuffer == nullptr && nNumberOfBytesToRead > 0) ||
      nNumberOfBytesToRead > kMaximumReadSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    std::lock_guard guard(reader->lock);
    reader->refresh();
    const auto& records = reader->records;
    const auto count = static_cast<long long>(records.size());
    long long at = 0;
    if (seek) {
      at = -1;
      for (long long i = 0; i < count; ++i) {
        if (records[static_cast<std::size_t>(i)].number == dwRecordOffset) at = i;
      }
      if (at < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
    } else if (!reader->started) {
      at = forwards ? 0 : count - 1;
    } else {
      at = reader->next;
    }
    *pnBytesRead = 0;
    *pnMinNumberOfBytesNeeded = 0;
    if (at < 0 || at >= count) {
      SetLastError(ERROR_HANDLE_EOF);
      return FALSE;
    }
    auto* out = static_cast<BYTE*>(lpBuffer);
    DWORD used = 0;
    const long long step = forwards ? 1 : -1;
    for (; at >= 0 && at < count; at += step) {
      const Record& record = records[static_cast<std::size_t>(at)];
      const DWORD size = layoutSize(record);
      if (size > nNumberOfBytesToRead - used) break;
      writeLayout(record, out + used);
      used += size;
    }
    if (used == 0) {
      *pnMinNumberOfBytesNeeded = layoutSize(records[static_cast<std::size_t>(at)]);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    // A read that ran off either end stays there: the next sequential read
    // reports the end of the log, or, going forwards, the records written
    // since.
    reader->started = true;
    reader->next = at;
    *pnBytesRead = used;
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

namespace {

// Answers one count about the log behind a reader handle, read fresh from
// the journal.
template <class Count>
BOOL answerFromLog(HANDLE log, PDWORD out, Count count) {
  const auto reader = objectOf<LogReader>(log, ObjectKind::EventLogReader);
  if (!reader) return FALSE;
  if (out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    std::lock_guard guard(reader->lock);
    reader->refresh();
    *out = count(*reader);
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // namespace

extern "C" BOOL GetNumberOfEventLogRecords(HANDLE hEventLog, PDWORD NumberOfRecords) {
  return answerFromLog(hEventLog, NumberOfRecords, [](const LogReader& reader) {
    return static_cast<DWORD>(reader.records.size());
  });
}

extern "C" BOOL GetOldestEventLogRecord(HANDLE hEventLog, PDWORD OldestRecord) {
  return answerFromLog(hEventLog, OldestRecord, [](const LogReader& reader) {
    return reader.records.empty() ? DWORD{0} : reader.records.front().number;
  });
}
