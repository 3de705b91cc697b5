// What the log tests share: a fresh folder, a session's start, and times on a writer's own axis.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/logs/LogStore.h"
#include "tests/support/SimFixture.h"

namespace zepra::test {

// A folder of its own under the system's temporary folder, gone with the object.
struct LogFolder {
  LogFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = std::filesystem::temp_directory_path() /
           ("zepra-logs-" + std::to_string(::getpid()) + "-" + (info ? info->name() : std::string("x")));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~LogFolder() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

inline LogStart TestStart(std::size_t channels = 3, int rateHz = 500) {
  LogStart s;
  s.firmware = "3.07";
  s.identity = "SN 20417";
  s.note = "brake test, hill";
  s.rateHz = rateHz;
  for (std::size_t i = 0; i < channels; ++i)
    s.channels.push_back(
        {"ch" + std::to_string(i), "Channel " + std::to_string(i), i == 1 ? "" : "V", int(i)});
  s.flagLabels = {"Brake", "Reverse", "Over-temp"};
  s.configurationJson = R"({"groups":{"speed":[1,2,3]}})";
  return s;
}

// The time point `seconds` after a writer's start on its own axis.
inline LogWriter::Clock::time_point At(const LogWriter& w, double seconds) {
  const auto now = LogWriter::Clock::now();
  return now + std::chrono::round<LogWriter::Clock::duration>(
                   std::chrono::duration<double>(seconds - w.SecondsOf(now)));
}

}  // namespace zepra::test
