/*
 * Saves a controller's group INFO bytes as a JSON configuration and loads such a file back under
 * strict checks. ConfigurationOf decodes each field into a value and a raw, ConfigurationJson
 * writes them with keys in a fixed order, and SaveConfiguration hands the text to ReplaceFile.
 * Loading passes LoadConfiguration's size checks and then ParseConfiguration. There the nlohmann
 * parser runs with a Structure callback that refuses duplicate keys and deep nesting, and
 * ParseChecked then walks the format, version, groups and fields. Each check throws a Refusal
 * naming its place, such as "groups.<group>.fields.<field>.raw", which becomes the error text of
 * ConfigLoad.
 */
#include "core/config/ConfigFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "core/files/TextFile.h"
#include "core/params/TypedValue.h"
#include "core/recording/SampleRecord.h"
#include "core/screen/Format.h"
#include "core/screen/ShownText.h"

namespace zepra {
namespace {

using nlohmann::json;

// Upper-case hex pairs separated by single spaces: {0x07, 0xD0} gives "07 D0".
std::string HexText(const InfoBytes& info) {
  std::string s;
  for (std::size_t i = 0; i < info.size(); ++i) s += Format(i ? " %02X" : "%02X", info[i]);
  return s;
}

// Accepts pairs of hex digits with any number of spaces between pairs but not inside one. Any
// other character gives nullopt. An empty or all-space text gives an empty vector, which
// ParseGroup then checks against the group's size.
std::optional<InfoBytes> ParseHex(const std::string& text) {
  InfoBytes out;
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    // A lone digit at the end has no partner, so the whole text is unreadable.
    if (i + 1 >= text.size()) return std::nullopt;
    const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(std::uint8_t(hi << 4 | lo));
    i += 2;
  }
  return out;
}

// A FloatDivision value is written as a floating number; code and other fields are written as
// integers, so they appear as 200 and not 200.0. "text" is added only when a code's name matches
// the value.
json FieldJson(const ConfigField& f, const FileField& v) {
  json j = json::object();
  j["label"] = f.label;
  if (!f.IsCode() && f.row->decoding == Decoding::FloatDivision)
    j["value"] = v.value;
  else
    j["value"] = static_cast<long long>(v.value);
  for (const CodeName& c : f.codes)
    if (c.code == v.value) j["text"] = c.text;
  j["unit"] = f.unit;
  j["raw"] = v.raw;
  return j;
}

std::string TooLarge(std::uintmax_t bytes, bool orMore = false) {
  return std::to_string(bytes) + (orMore ? " bytes or more" : " bytes") + " is more than a configuration file may hold (" +
         std::to_string(kConfigMaxBytes) + " bytes, 1 MiB)";
}

// Refusals carry the place in the file where they were found.
struct Refusal {
  std::string text;
};

// Thrown rather than returned, so the nested parse stops at the first problem. ParseConfiguration
// catches it and turns it into the error text.
[[noreturn]] void Refuse(const std::string& place, const std::string& what) { throw Refusal{place + ": " + what}; }

std::string Kind(const json& j) { return j.type_name(); }

// The place of a key inside the place of its object; the key as it may be shown.
std::string Place(const std::string& parent, const std::string& key) {
  // Top-level keys carry no prefix: a parent of "" or "file" gives just the key, while "groups"
  // and "x" give "groups.x". The key goes through ShownText because it comes from the file.
  return (parent.empty() || parent == "file" ? "" : parent + ".") + ShownText(key);
}

const json& Member(const json& obj, const std::string& place, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end()) Refuse(place, std::string("\"") + key + "\" is missing");
  return *it;
}

// Any key outside the list is refused, so a misspelt key cannot pass unnoticed.
void OnlyKeys(const json& obj, const std::string& place, std::initializer_list<const char*> known) {
  for (const auto& [k, v] : obj.items()) {
    bool ok = false;
    for (const char* n : known) ok = ok || k == n;
    if (!ok) Refuse(Place(place, k), "unknown key");
  }
}

// An absent optional key gives an empty string. A present key that is not a text is refused even
// when it is optional.
std::string StringMember(const json& obj, const std::string& place, const char* key, bool required) {
  const auto it = obj.find(key);
  if (it == obj.end()) {
    if (required) Refuse(place, std::string("\"") + key + "\" is missing");
    return {};
  }
  const std::string where = Place(place, key);
  if (!it->is_string()) Refuse(where, "must be a text, found " + Kind(*it));
  return it->get<std::string>();
}

// label and text are only checked for type and are then ignored; value and raw are required. unit,
// when present, must match the field's unit.
FileField ParseField(const ConfigField& f, const json& j, const std::string& place, const InfoBytes& info) {
  if (!j.is_object()) Refuse(place, "must be an object, found " + Kind(j));
  OnlyKeys(j, place, {"label", "value", "text", "unit", "raw"});
  StringMember(j, place, "label", false);
  StringMember(j, place, "text", false);
  const std::string unit = StringMember(j, place, "unit", false);
  // Files written before the units had one spelling say "°C" for ℃.
  if (j.contains("unit") && unit != f.unit && !SameUnit(unit, f.unit))
    Refuse(place + ".unit", "\"" + ShownText(unit) + "\" is not the field's unit \"" + f.unit + "\"");

  const json& value = Member(j, place, "value");
  if (!value.is_number()) Refuse(place + ".value", "must be a number, found " + Kind(value));
  FileField out;
  out.value = value.get<double>();
  // FieldWire gives nullopt when the field cannot carry the value. Code fields get their own
  // message, then the range message for other fields.
  if (!FieldWire(f, out.value)) {
    if (f.IsCode()) Refuse(place + ".value", ValueText(out.value) + " is not an option code (a whole number from 0 to 255)");
    Refuse(place + ".value", ValueText(out.value) + " is more than the field can carry (0 to " +
                                 ValueText(FieldMaxValue(f)) + " " + f.unit + ")");
  }
  const json& raw = Member(j, place, "raw");
  const int max = FieldMax(*f.row);
  // The range is checked as long long before get<int>, so a huge number is refused instead of
  // being narrowed.
  if (!raw.is_number_integer() || raw.get<long long>() < 0 || raw.get<long long>() > max)
    Refuse(place + ".raw", "must be a whole number from 0 to " + std::to_string(max));
  out.raw = raw.get<int>();
  // The raw must agree with the group's info bytes, so a file cannot hold two different versions
  // of one field.
  if (out.raw != FieldRaw(f, info))
    Refuse(place + ".raw", std::to_string(out.raw) + " differs from the group's info bytes, which hold " +
                               std::to_string(FieldRaw(f, info)));
  return out;
}

// The info is parsed before the fields because each field checks its raw against it.
FileGroup ParseGroup(const ConfigGroup& g, const json& j, const std::string& place) {
  if (!j.is_object()) Refuse(place, "must be an object, found " + Kind(j));
  OnlyKeys(j, place, {"name", "info", "fields"});
  StringMember(j, place, "name", false);
  FileGroup out;
  const std::string hex = StringMember(j, place, "info", true);
  const auto info = ParseHex(hex);
  if (!info) Refuse(place + ".info", "must be bytes in hexadecimal (\"07 D0 ...\")");
  if (int(info->size()) != g.infoSize)
    Refuse(place + ".info", "holds " + std::to_string(info->size()) + " bytes; the group has " +
                                std::to_string(g.infoSize));
  out.info = *info;
  const json& fields = Member(j, place, "fields");
  const std::string fplace = place + ".fields";
  if (!fields.is_object()) Refuse(fplace, "must be an object, found " + Kind(fields));
  // Unknown field keys are refused before missing ones are looked for.
  for (const auto& [k, v] : fields.items()) {
    bool known = false;
    for (const ConfigField& f : g.fields) known = known || k == f.key;
    if (!known) Refuse(Place(fplace, k), std::string("no such field in the ") + g.name + " group");
  }
  for (const ConfigField& f : g.fields) {
    const std::string at = fplace + "." + f.key;
    const auto it = fields.find(f.key);
    if (it == fields.end()) Refuse(at, std::string("the field is missing (") + f.label + ")");
    out.fields.push_back(ParseField(f, *it, at, out.info));
  }
  return out;
}

// Checks run in order: a root object, known keys only, format, version, then groups. The first
// failure is the one reported.
Configuration ParseChecked(const json& root, const ControllerModel& model) {
  if (!root.is_object()) Refuse("file", "must hold a JSON object, found " + Kind(root));
  OnlyKeys(root, "", {"format", "version", "program", "saved", "firmware", "groups"});
  const std::string format = StringMember(root, "file", "format", true);
  if (format != kConfigFormat)
    Refuse("format", "\"" + ShownText(format) + "\" is not a configuration of this program (\"" + kConfigFormat + "\")");
  const json& version = Member(root, "file", "version");
  // Only a number is echoed: a file's own text could be anything, of any depth.
  if (!version.is_number_integer())
    Refuse("version", "must be a whole number, found " + Kind(version));
  // nlohmann keeps large positive integers as unsigned. Reading each in its own type avoids
  // wrapping a huge number onto the known version.
  if (version.is_number_unsigned() ? version.get<unsigned long long>() != kConfigFormatVersion
                                   : version.get<long long>() != kConfigFormatVersion)
    Refuse("version", "format version " +
                          (version.is_number_unsigned() ? std::to_string(version.get<unsigned long long>())
                                                        : std::to_string(version.get<long long>())) +
                          " is not known; this program reads version " + std::to_string(kConfigFormatVersion));
  Configuration c;
  c.program = StringMember(root, "file", "program", false);
  c.saved = StringMember(root, "file", "saved", false);
  c.firmware = StringMember(root, "file", "firmware", true);
  const json& groups = Member(root, "file", "groups");
  if (!groups.is_object()) Refuse("groups", "must be an object, found " + Kind(groups));
  const auto all = ConfigGroups(model);
  // An unknown group is refused with the list of the model's group keys.
  for (const auto& [k, v] : groups.items()) {
    if (FindConfigGroup(k, model)) continue;
    std::string known;
    for (const ConfigGroup& g : all) known += (known.empty() ? "" : ", ") + std::string(g.key);
    Refuse(Place("groups", k), "no such group (" + known + ")");
  }
  // Groups are stored in model order whatever order the file uses, as Configuration requires.
  for (const ConfigGroup& g : all) {
    const std::string place = std::string("groups.") + g.key;
    const auto it = groups.find(g.key);
    if (it == groups.end()) Refuse(place, std::string("the group is missing (") + g.name + ")");
    c.groups.push_back(ParseGroup(g, *it, place));
  }
  return c;
}

}  // namespace

// Missing INFOs become zero bytes and each is sized to its group. Every field keeps its raw and
// the value decoded from it, so the pair always agrees.
Configuration ConfigurationOf(const GroupInfos& infos, std::string saved, std::string program,
                              const ControllerModel& model) {
  Configuration c;
  c.saved = std::move(saved);
  c.program = std::move(program);
  const auto all = ConfigGroups(model);
  c.groups.resize(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    FileGroup& g = c.groups[i];
    if (i < infos.size()) g.info = infos[i];
    g.info.resize(std::size_t(all[i].infoSize));
    for (const ConfigField& f : all[i].fields) {
      const int raw = FieldRaw(f, g.info);
      g.fields.push_back({FieldValue(f, raw), raw});
    }
  }
  // The firmware is read from the padded copies, which meet the size FirmwareOf requires.
  GroupInfos saved_infos;
  for (const FileGroup& g : c.groups) saved_infos.push_back(g.info);
  c.firmware = FirmwareOf(model, saved_infos);
  return c;
}

// The text is built by hand to keep one field per line. q quotes through json's dump, so every
// string is escaped the way JSON requires.
std::string ConfigurationJson(const Configuration& c, const ControllerModel& model) {
  const auto q = [](const std::string& s) { return json(s).dump(); };
  std::string out = "{\n";
  out += "  \"format\": " + q(kConfigFormat) + ",\n";
  out += "  \"version\": " + std::to_string(kConfigFormatVersion) + ",\n";
  out += "  \"program\": " + q(c.program) + ",\n";
  out += "  \"saved\": " + q(c.saved) + ",\n";
  out += "  \"firmware\": " + q(c.firmware) + ",\n";
  out += "  \"groups\": {\n";
  const auto all = ConfigGroups(model);
  // The loop stops at the shorter of the model's groups and the configuration's groups.
  for (std::size_t i = 0; i < all.size() && i < c.groups.size(); ++i) {
    const ConfigGroup& g = all[i];
    const FileGroup& fg = c.groups[i];
    out += "    " + q(g.key) + ": {\n";
    out += "      \"name\": " + q(g.name) + ",\n";
    out += "      \"info\": " + q(HexText(fg.info)) + ",\n";
    out += "      \"fields\": {\n";
    for (std::size_t k = 0; k < g.fields.size(); ++k) {
      const json line = FieldJson(g.fields[k], fg.fields[k]);
      // nlohmann's ordered output would sort keys; lay them in the order people read them.
      std::string obj = "{";
      // Keys that FieldJson left out, such as "text", are skipped, and a comma is placed only
      // between keys.
      for (const char* key : {"label", "value", "text", "unit", "raw"}) {
        if (!line.contains(key)) continue;
        if (obj.size() > 1) obj += ", ";
        // dump(-1) gives a one-line form. With ensure_ascii false, UTF-8 text such as units stays
        // as it is.
        obj += q(key) + ": " + line[key].dump(-1, ' ', false);
      }
      obj += "}";
      out += "        " + q(g.fields[k].key) + ": " + obj + (k + 1 < g.fields.size() ? ",\n" : "\n");
    }
    out += "      }\n";
    out += std::string("    }") + (i + 1 < all.size() ? ",\n" : "\n");
  }
  out += "  }\n}\n";
  return out;
}

namespace {

// Watches the parse as it goes: a key twice in one object would silently
// leave one of them, and nesting past the file's own depth is refused before
// it costs anything (the parser would follow it to any depth).
class Structure {
 public:
  // Returns true for every event, so nothing is dropped from the result. A refusal leaves
  // json::parse by throwing, and ParseConfiguration catches it.
  bool operator()(int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start: {
        // A new container is placed as the file itself, as its key's place inside an object, or at
        // its parent's own place inside an array.
        const std::string place = open_.empty()           ? "file"
                                  : open_.back().isObject ? Place(open_.back().place, key_)
                                                          : open_.back().place;
        // The check comes before the push: with kConfigDepth 5, a sixth open container is refused.
        if (open_.size() >= kConfigDepth)
          Refuse(place, "nested deeper than a configuration goes (" + std::to_string(kConfigDepth) + " levels)");
        open_.push_back({place, event == json::parse_event_t::object_start, {}});
        break;
      }
      case json::parse_event_t::key:
        key_ = parsed.get<std::string>();
        // Each open object keeps its own key set; a failed insert means the key was already there.
        if (!open_.back().keys.insert(key_).second) Refuse(Place(open_.back().place, key_), "duplicate key");
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        open_.pop_back();
        break;
      case json::parse_event_t::value:
        break;
    }
    return true;
  }

 private:
  // One entry per open container. keys is used only when the container is an object.
  struct Open {
    std::string place;
    bool isObject;
    std::set<std::string> keys;
  };
  std::vector<Open> open_;
  std::string key_;  // the last key read, naming the value that follows
};

// nlohmann's message without its code, and what it quotes of the file made safe to show.
std::string ParseErrorText(const json::exception& e) {
  std::string what = e.what();
  // "[json.exception.parse_error.101] parse error at line 3, column 5: ...; last read: '...'"
  if (const auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
  const std::string quote = "last read: '";
  // The quoted tail is text from the file, so only that part goes through ShownText, and only when
  // the message ends with the closing quote.
  if (const auto q = what.find(quote); q != std::string::npos && what.back() == '\'') {
    const std::size_t from = q + quote.size();
    return what.substr(0, from) + ShownText(std::string_view(what).substr(from, what.size() - 1 - from)) + "'";
  }
  return ShownText(what, 1000);
}

}  // namespace

// The size is checked before parsing. Refusals from Structure are caught apart from nlohmann's own
// errors, so each keeps its own wording.
ConfigLoad ParseConfiguration(const std::string& text, const ControllerModel& model) {
  ConfigLoad out;
  if (text.size() > kConfigMaxBytes) {
    out.error = "file: " + TooLarge(text.size());
    return out;
  }
  json root;
  try {
    root = json::parse(text, Structure());
  } catch (const Refusal& r) {
    out.error = r.text;
    return out;
  } catch (const json::exception& e) {
    out.error = "malformed JSON: " + ParseErrorText(e);
    return out;
  }
  try {
    out.config = ParseChecked(root, model);
  } catch (const Refusal& r) {
    out.error = r.text;
  } catch (const json::exception& e) {
    // Errors from json access inside ParseChecked are reported as an unreadable value.
    out.error = std::string("unreadable value: ") + ShownText(e.what(), 1000);
  }
  return out;
}

ConfigLoad LoadConfiguration(const std::filesystem::path& path, const ControllerModel& model) {
  // stat comes first, so a directory or device is refused and an oversized file is refused without
  // being read.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {std::nullopt, path.string() + ": cannot be opened: " + ErrorText(errno)};
  if (!S_ISREG(st.st_mode)) return {std::nullopt, path.string() + ": not a file"};
  if (std::uintmax_t(st.st_size) > kConfigMaxBytes) return {std::nullopt, path.string() + ": " + TooLarge(st.st_size)};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {std::nullopt, path.string() + ": cannot be opened: " + ErrorText(errno)};
  // One byte past the limit, so a file that grew since is still caught.
  std::string text(kConfigMaxBytes + 1, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  if (in.bad()) return {std::nullopt, path.string() + ": cannot be read: " + ErrorText(errno)};
  // gcount is how many bytes arrived; a short file ends reading without in.bad().
  text.resize(std::size_t(in.gcount()));
  ConfigLoad out;
  if (text.size() > kConfigMaxBytes)
    out.error = TooLarge(text.size(), true);
  else
    out = ParseConfiguration(text, model);
  // The path is added only on failure; on success error stays empty.
  if (!out.config) out.error = path.string() + ": " + out.error;
  return out;
}

std::string SaveConfiguration(const std::filesystem::path& path, const Configuration& config,
                              const ControllerModel& model) {
  // A result of 0 from ReplaceFile means success; any other value is passed to ErrorText as an
  // error code.
  const int error = ReplaceFile(path, ConfigurationJson(config, model));
  return error == 0 ? std::string() : path.string() + ": cannot be written: " + ErrorText(error);
}

std::string LocalTimeIso() {
  const LocalTimeMs t = NowLocal();
  // Seconds precision only; no offset from UTC is written.
  return Format("%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace zepra
