// The log database underneath LogStore: one SQLite connection, its schema steps, and errors in words.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace zepra {

// One step of the schema: what brings a file of the version before to `version`.
struct LogSchemaStep {
  int version;
  std::string_view sql;
};

// The steps from an empty file to the schema this program writes.
std::span<const LogSchemaStep> LogSchemaSteps();

// One connection to the database file. Opening checks the file (a damaged one
// or one of a newer schema throws LogError and is left as it is) and brings
// an older schema up to the last of `steps`.
class LogDb {
 public:
  enum class Check { Quick, None };
  explicit LogDb(const std::filesystem::path& file, Check check = Check::Quick,
                 std::span<const LogSchemaStep> steps = LogSchemaSteps());
  ~LogDb();
  LogDb(const LogDb&) = delete;
  LogDb& operator=(const LogDb&) = delete;

  sqlite3* get() const { return db_; }
  const std::filesystem::path& File() const { return file_; }
  int Version() const { return version_; }

  void Exec(const char* sql);
  // Throws LogError for the result code `rc` of what was `doing`.
  [[noreturn]] void Fail(int rc, std::string_view doing) const;
  std::string Message(int rc, std::string_view doing) const;

 private:
  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  int version_ = 0;
};

// A prepared statement, reset for use again after every run.
class LogStmt {
 public:
  LogStmt(const LogDb& db, const char* sql);
  ~LogStmt();
  LogStmt(const LogStmt&) = delete;
  LogStmt& operator=(const LogStmt&) = delete;

  LogStmt& Bind(int i, std::int64_t v);
  LogStmt& Bind(int i, std::string_view v);
  LogStmt& BindBlob(int i, const void* data, std::size_t size);
  // True while a row is there; throws LogError on failure.
  bool Step();
  void Run();  // one step that returns no row, then reset
  void Reset();

  std::int64_t Int(int i) const { return sqlite3_column_int64(s_, i); }
  std::string Text(int i) const;
  std::string_view Blob(int i) const;

 private:
  const LogDb& db_;
  sqlite3_stmt* s_ = nullptr;
};

}  // namespace zepra
