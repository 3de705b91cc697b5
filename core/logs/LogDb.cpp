#include "core/logs/LogDb.h"

#include <cerrno>
#include <cstring>

#include "core/logs/LogStore.h"

namespace zepra {
namespace {

// Samples are kept per second of a session, under the key session << 32 | second,
// so a session's rows lie together and need no index of their own:
//  - blocks: the rows of that second, packed and compressed (see LogStore.cpp);
//  - summaries: per twentieth of that second the lowest and highest value of
//    every channel, where gaps fell and how the flags went, so a whole
//    session is drawn without reading its samples.
constexpr LogSchemaStep kSteps[] = {
    {1, R"sql(
CREATE TABLE sessions(
  id INTEGER PRIMARY KEY,
  start_us INTEGER NOT NULL,          -- wall clock, microseconds since 1970 (UTC)
  end_us INTEGER NOT NULL DEFAULT 0,  -- the newest sample, microseconds since the start
  finished INTEGER NOT NULL DEFAULT 0,
  firmware TEXT NOT NULL,
  identity TEXT NOT NULL,
  note TEXT NOT NULL,
  rate_hz INTEGER NOT NULL,
  channels TEXT NOT NULL,             -- JSON [{"key", "label", "unit", "model"}]
  flag_labels TEXT NOT NULL,          -- JSON ["label", ...], bit i of a sample's flags
  configuration TEXT NOT NULL,        -- the Backup page's JSON
  samples INTEGER NOT NULL DEFAULT 0,
  bytes INTEGER NOT NULL DEFAULT 0,
  stop_reason TEXT NOT NULL DEFAULT ''
);
CREATE TABLE blocks(key INTEGER PRIMARY KEY, data BLOB NOT NULL);
CREATE TABLE summaries(key INTEGER PRIMARY KEY, data BLOB NOT NULL);
)sql"},
};

int ReadVersion(LogDb& db) {
  LogStmt s(db, "PRAGMA user_version");
  s.Step();
  return int(s.Int(0));
}

}  // namespace

std::span<const LogSchemaStep> LogSchemaSteps() {
  return kSteps;
}

LogDb::LogDb(const std::filesystem::path& file, Check check, std::span<const LogSchemaStep> steps)
    : file_(file) {
  const int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    const std::string why = Message(rc, "open");
    sqlite3_close(db_);
    throw LogError(why);
  }
  try {
    // Another program's writer holds the file for a few milliseconds at a time.
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_extended_result_codes(db_, 1);
    // Reading the version is the first read of the file: a file that is no database fails here, untouched.
    version_ = ReadVersion(*this);
    if (check == Check::Quick && version_ > 0) {
      LogStmt s(*this, "PRAGMA quick_check");
      std::string problems;
      while (s.Step()) {
        const std::string line = s.Text(0);
        if (line != "ok") problems += (problems.empty() ? "" : "; ") + line;
      }
      if (!problems.empty())
        throw LogError("The log database " + file_.string() + " is damaged (" + problems +
                       "). It was left as it is: move it away to start a new one.");
    }
    const int latest = steps.empty() ? 0 : steps.back().version;
    if (version_ > latest)
      throw LogError("The log database " + file_.string() + " was written by a newer ZEPRA (schema " +
                     std::to_string(version_) + ", this one knows " + std::to_string(latest) +
                     "). It was left as it is.");
    // A second of samples (some 10 KB) then fits one page: no chain of overflow pages to follow when read.
    if (version_ == 0) Exec("PRAGMA page_size=16384");
    Exec("PRAGMA journal_mode=WAL");
    // Every commit reaches the disk before the next one starts, so a power cut
    // loses only what came after the last commit (NORMAL would survive a
    // crashed program but may lose the commits since the last checkpoint).
    Exec("PRAGMA synchronous=FULL");
    if (version_ < latest) {
      Exec("BEGIN IMMEDIATE");
      try {
        // Another program may have brought it up while this one waited for the lock.
        version_ = ReadVersion(*this);
        for (const LogSchemaStep& step : steps) {
          if (step.version <= version_) continue;
          const std::string sql =
              std::string(step.sql) + "\nPRAGMA user_version=" + std::to_string(step.version) + ";";
          Exec(sql.c_str());
          version_ = step.version;
        }
        Exec("COMMIT");
      } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
      }
    }
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

LogDb::~LogDb() {
  sqlite3_close(db_);
}

void LogDb::Exec(const char* sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
  sqlite3_free(err);
  if (rc != SQLITE_OK) Fail(rc, "write");
}

std::string LogDb::Message(int rc, std::string_view doing) const {
  const std::string file = file_.string();
  const std::string detail = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  // SQLite keeps the system's error only for some failures; a write past the
  // file size limit (EFBIG) leaves it in errno alone.
  const int lastErrno = errno;
  int sysErr = db_ ? sqlite3_system_errno(db_) : 0;
  if (!sysErr && (rc & 0xff) == SQLITE_IOERR) sysErr = lastErrno;
  const int primary = rc & 0xff;
  if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
    return "The log database " + file + " is damaged (" + detail +
           "). It was left as it is: move it away to start a new one.";
  if (primary == SQLITE_FULL || sysErr == ENOSPC || sysErr == EFBIG || sysErr == EDQUOT)
    return "The disk is full: the log database " + file + " cannot grow.";
  if (primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_CANTOPEN ||
      sysErr == EACCES || sysErr == EROFS || sysErr == EPERM)
    return "The log database " + file + " cannot be written (" + detail + "): is the folder read-only?";
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    return "The log database " + file + " is held by another program (" + detail + ").";
  return "The log database " + file + " failed to " + std::string(doing) + " (" + detail +
         (sysErr ? std::string(": ") + std::strerror(sysErr) : std::string()) + ").";
}

void LogDb::Fail(int rc, std::string_view doing) const {
  throw LogError(Message(rc, doing));
}

LogStmt::LogStmt(const LogDb& db, const char* sql) : db_(db) {
  const int rc = sqlite3_prepare_v2(db.get(), sql, -1, &s_, nullptr);
  if (rc != SQLITE_OK) db.Fail(rc, "read");
}

LogStmt::~LogStmt() {
  sqlite3_finalize(s_);
}

LogStmt& LogStmt::Bind(int i, std::int64_t v) {
  sqlite3_bind_int64(s_, i, v);
  return *this;
}

LogStmt& LogStmt::Bind(int i, std::string_view v) {
  sqlite3_bind_text(s_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
  return *this;
}

LogStmt& LogStmt::BindBlob(int i, const void* data, std::size_t size) {
  // The caller keeps the bytes until the statement has run.
  sqlite3_bind_blob64(s_, i, data, size, SQLITE_STATIC);
  return *this;
}

bool LogStmt::Step() {
  const int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  sqlite3_reset(s_);
  db_.Fail(rc, "read or write");
}

void LogStmt::Run() {
  Step();
  Reset();
}

void LogStmt::Reset() {
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
}

std::string LogStmt::Text(int i) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
  return p ? std::string(p, std::size_t(sqlite3_column_bytes(s_, i))) : std::string();
}

std::string_view LogStmt::Blob(int i) const {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(s_, i));
  return p ? std::string_view(p, std::size_t(sqlite3_column_bytes(s_, i))) : std::string_view();
}

}  // namespace zepra
