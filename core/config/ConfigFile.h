// Configuration files: the six groups of a controller saved as JSON, loaded back with every check.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/config/ConfigSchema.h"

namespace zepra {

constexpr const char* kConfigFormat = "zepra-configuration";
constexpr int kConfigFormatVersion = 1;
// Qt's form of the file dialogs' filter.
inline constexpr const char* kConfigFilter = "Configurations (*.json)";
inline constexpr const char* kConfigExtension = "json";
// Far above a real file (about 12 KB), and low enough that loading one never keeps anyone waiting.
inline constexpr std::size_t kConfigMaxBytes = 1024 * 1024;
// Objects open at the deepest point of a file: the file, groups, a group, its fields, a field.
inline constexpr std::size_t kConfigDepth = 5;

// One field as a file holds it.
struct FileField {
  double value = 0;  // display units
  int raw = 0;       // wire value when saved
};

struct FileGroup {
  InfoBytes info;                 // INFO bytes when saved
  std::vector<FileField> fields;  // in the order of ConfigGroup::fields
};

// A configuration, from a controller or from a file; groups in ConfigGroups() order.
struct Configuration {
  std::string firmware;  // "3.07"
  std::string saved;     // ISO 8601 local time
  std::string program;   // "zepra 8.1.1"
  std::vector<FileGroup> groups;
};

// A configuration of what a controller holds.
Configuration ConfigurationOf(const GroupInfos& infos, std::string saved, std::string program,
                              const ControllerModel& model = StandardModel());

// The file text: one line per field, so two saves diff line by line.
std::string ConfigurationJson(const Configuration& config, const ControllerModel& model = StandardModel());

struct ConfigLoad {
  std::optional<Configuration> config;  // nullopt: refused, see error
  std::string error;                    // names the place in the file
};
// Refused: more than kConfigMaxBytes, nesting past kConfigDepth, a key twice in one object.
ConfigLoad ParseConfiguration(const std::string& text, const ControllerModel& model = StandardModel());
ConfigLoad LoadConfiguration(const std::filesystem::path& path, const ControllerModel& model = StandardModel());

// Writes through a temporary file renamed into place; returns an error text, empty on success.
std::string SaveConfiguration(const std::filesystem::path& path, const Configuration& config,
                              const ControllerModel& model = StandardModel());

// "2026-12-12T19:20:05" of the local time now.
std::string LocalTimeIso();

}  // namespace zepra
