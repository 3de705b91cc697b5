/*
 * Implements zepractl's command line. ZepractlMain declares the subcommands with CLI11, parses the
 * arguments and calls one command function, turning a thrown Failure or other exception into a
 * message on err and an exit status. Export, and every log subcommand but start, run before any
 * device is opened. The rest build a Session, which takes a caller-given device, a simulated fleet
 * or USB with udev, and wraps it in an HidLink and a ControllerSession. Status, read, backup, diff
 * and restore talk to one controller through Session::Controller, which connects first. list and
 * the --all forms of diff and apply step through every attached controller with Use, then print a
 * summary and optional JSON and JUnit reports.
 */
#include "cli/Zepractl.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cli/LogCommands.h"
#include "core/config/VehicleSettingsFile.h"
#include "core/recording/RecordingCsv.h"
#include "core/recording/SampleRecord.h"
#include "core/screen/Format.h"
#include "core/screen/ShownText.h"
#include "core/screen/StatusWords.h"
#include "core/session/ControllerSession.h"
#include "core/session/LinkStatus.h"
#include "link/HidapiDevice.h"
#include "link/UdevDeviceWatcher.h"
#include "sim/SimulatedFleet.h"

#ifndef ZEPRA_VERSION
// Without a version from the build, Program() gives "zepra 0".
#define ZEPRA_VERSION "0"
#endif

namespace zepra {
namespace {

// Caught in ZepractlMain, which prints text after "zepractl: " and returns status as the exit
// code.
struct Failure {
  int status;
  std::string text;
};

// The device, link and controller session of one run: USB, the simulator, or a caller's device.
class Session {
 public:
  // A given device comes first, then --simulate, then USB. Only what is created here is owned; a
  // given device and watcher stay the caller's. A --device choice must match an attached
  // controller before the link is told to use it, or the command ends with kExitController.
  Session(ReportDevice* given, DeviceWatcher* givenWatcher, int simulate, const ControllerModel& model,
          std::string choice)
      : choice_(std::move(choice)) {
    if (given) {
      device_ = given;
      watcher_ = givenWatcher;
    } else if (simulate > 0) {
      fleet_ = std::make_unique<SimulatedFleet>(simulate, model);
      device_ = fleet_.get();
      watcher_ = fleet_.get();
    } else {
      usb_ = std::make_unique<HidapiDevice>();
      udev_ = std::make_unique<UdevDeviceWatcher>(model.VendorId(), model.ProductId());
      device_ = usb_.get();
      watcher_ = udev_.get();
    }
    // The link is built on whichever device was picked and watches its watcher, which may be null
    // only for a given device.
    link_ = std::make_unique<HidLink>(*device_, model);
    link_->Watch(watcher_);
    session_ = std::make_unique<ControllerSession>(*link_);
    if (!choice_.empty()) {
      const auto units = Attached();
      if (std::none_of(units.begin(), units.end(), [&](const AttachedController& c) { return Names(choice_, c); }))
        throw Failure{kExitController, "no controller \"" + ShownText(choice_) +
                                           "\" is attached (by node or serial number; zepractl list shows them)"};
      link_->Choose(choice_);
    }
  }
  const ControllerModel& Model() const { return link_->Model(); }
  // Opens the controller once up front, so a missing one is told at once
  // instead of after every group's twelve attempts.
  ControllerSession& Controller() {
    if (!link_->EnsureConnected()) throw Failure{kExitController, NotFound()};
    return *session_;
  }
  // Link goes through Controller, so it connects first and throws when no controller answers.
  // RawLink does not connect, for list and the --all commands, which handle each unit's connection
  // themselves.
  HidLink& Link() { return Controller().Link(); }
  HidLink& RawLink() { return *link_; }
  std::string NotFound() const {
    return Format("no controller found (USB %04X:%04X); check the cable, and that the udev rule is installed",
                  Model().VendorId(), Model().ProductId());
  }

  // The controllers of the model attached now, the chosen one alone with --device.
  std::vector<AttachedController> Attached() const {
    // Without a watcher, the device is enumerated and only entries whose vendor and product ids
    // match the model are kept, with an empty third field.
    std::vector<AttachedController> out;
    if (watcher_) {
      out = watcher_->Attached();
    } else {
      for (const DeviceEntry& e : device_->Enumerate(Model().VendorId(), Model().ProductId()))
        if (e.vendorId == Model().VendorId() && e.productId == Model().ProductId()) out.push_back({e.path, e.serial, ""});
    }
    if (!choice_.empty()) std::erase_if(out, [&](const AttachedController& c) { return !Names(choice_, c); });
    return out;
  }

 private:
  std::string choice_;
  std::unique_ptr<SimulatedFleet> fleet_;
  std::unique_ptr<HidapiDevice> usb_;
  std::unique_ptr<UdevDeviceWatcher> udev_;
  ReportDevice* device_ = nullptr;
  DeviceWatcher* watcher_ = nullptr;
  std::unique_ptr<HidLink> link_;
  std::unique_ptr<ControllerSession> session_;
};

std::string Program() { return std::string("zepra ") + ZEPRA_VERSION; }

// An unknown key throws with the known keys of the model joined by commas.
const ConfigGroup& GroupNamed(const std::string& key, const ControllerModel& model) {
  const ConfigGroup* g = FindConfigGroup(key, model);
  if (!g) {
    std::string known;
    for (const ConfigGroup& c : ConfigGroups(model)) known += (known.empty() ? "" : ", ") + std::string(c.key);
    throw Failure{kExitUsage, "no group \"" + ShownText(key) + "\" (" + known + ")"};
  }
  return *g;
}

// The error text of a failed ReadAll becomes the message, with kExitController.
GroupInfos ReadAll(Session& session) {
  ReadAllResult r = session.Controller().ReadAll();
  if (!r.infos) throw Failure{kExitController, r.error};
  return *r.infos;
}

// `writes`: the command could have written, so the refusal says it did not.
Configuration Load(const std::string& file, bool writes, const ControllerModel& model) {
  // A file that does not load gives kExitUsage before the controller is read.
  ConfigLoad l = LoadConfiguration(file, model);
  if (!l.config) throw Failure{kExitUsage, l.error + (writes ? "\nNothing was written to the controller." : "")};
  return *l.config;
}

// Group names are matched without case: the tool itself prints "Battery".
std::vector<std::string> Lowered(std::vector<std::string> keys) {
  // tolower takes the char as unsigned char, since a negative value is undefined for it; "Battery"
  // becomes "battery".
  for (std::string& k : keys)
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return keys;
}

// Local time with milliseconds: samples come up to a hundred a second.
std::string LocalTimeIsoMs() {
  // Fields are zero-padded, so 7 ms prints as ".007".
  const LocalTimeMs t = NowLocal();
  return Format("%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute, t.second,
                t.millisecond);
}

// ---- status

void PrintStatus(std::ostream& out, const TelemetrySample& s, bool csv, bool header) {
  // The phase value is divided by 100 with one decimal: 1234 gives "12.3". The duration is divided
  // by 10 as an integer and zero-padded to five digits: 12345 gives "01234".
  const std::string phase = Format("%.1f", s.PhaseCurrent / 100.0);
  const std::string hours = Format("%05d", s.TotalDuration / 10);
  // Removes only leading spaces from the padded display texts.
  const auto trim = [](std::string t) {
    t.erase(0, t.find_first_not_of(' '));
    return t;
  };
  std::string faults;
  for (const std::string& f : s.Faults) faults += (faults.empty() ? "" : "; ") + f;
  // The header comes only with the first sample; the faults are joined with "; " and wrapped in
  // double quotes as one field.
  if (csv) {
    if (header)
      out << "Time,Motor speed(rpm),Vehicle speed(km/h),Voltage(V),Current(A),Phase current(A),"
             "Controller temperature(°C),Motor temperature(°C),Total duration(h),Reverse,Brake,Cruise,Mixed drive,"
             "Faults\n";
    out << LocalTimeIsoMs() << "," << trim(s.RpmText) << "," << trim(s.SpeedText) << "," << trim(s.VoltageText) << ","
        << trim(s.CurrentText) << "," << phase << "," << s.ControllerTempText << "," << s.MotorTempText << ","
        << hours << "," << s.Reverse << "," << s.Brake << "," << s.Cruise << "," << s.MixDrive << ",\"" << faults
        << "\"\n";
    return;
  }
  out << "Motor speed:            " << trim(s.RpmText) << " rpm\n"
      << "Vehicle speed:          " << trim(s.SpeedText) << " km/h\n"
      << "Battery voltage:        " << trim(s.VoltageText) << " V\n"
      << "Battery current:        " << trim(s.CurrentText) << " A\n"
      << "Phase current:          " << phase << " A\n"
      << "Controller temperature: " << s.ControllerTempText << " °C\n"
      << "Motor temperature:      " << s.MotorTempText << " °C\n"
      << "Total duration:         " << hours << " h\n"
      << "Switches:               " << (s.Reverse ? "reverse" : "forward") << (s.Brake ? ", brake" : "")
      << (s.Cruise ? ", cruise" : "") << (s.MixDrive ? ", mixed drive" : "") << "\n"
      << "Faults:                 " << (faults.empty() ? "none" : faults) << "\n";
}

// The wheel and gear ratio the window keeps, for the vehicle speed. Read the
// way the window reads them, so a FIFO or device under that name cannot hold
// the command; a status query creates no file where there is none.
void LoadStoredVehicle(VehicleSettings& vehicle, std::ostream& err) {
  // Mirrors the log's loader, but each line of a failure text is told on its own line, each cut at
  // 400.
  const std::filesystem::path path = DefaultSettingsPath();
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return;
  std::string failure;
  if (!VehicleSettingsFile(path).Load(vehicle, &failure)) {
    std::istringstream lines(failure);
    for (std::string line; std::getline(lines, line);) err << "zepractl: " << ShownText(line, 400) << "\n";
  }
}

// Takes one status sample, or repeats with --watch or --count, printing each as text or CSV.
int Status(Session& session, std::ostream& out, std::ostream& err, bool watch, bool csv, int intervalMs, int count) {
  HidLink& link = session.Link();
  const ControllerModel& model = session.Model();
  VehicleSettings vehicle;
  LoadStoredVehicle(vehicle, err);
  // The request is built once and sent on every pass.
  const ReportBuffer request = BuildRequest(model, Cmd::StatusRead);
  TelemetrySample sample;
  // --count alone takes that many samples; --watch alone runs until interrupted.
  const bool repeat = watch || count > 0;
  // Without repeat the loop runs once and breaks below. With --count 3 it runs n = 0, 1, 2; with
  // --watch and count 0 it runs until interrupted.
  for (int n = 0; !repeat || count <= 0 || n < count; ++n) {
    // The pause comes before every sample but the first, so --count 3 --interval 1000 takes about
    // 2 s plus three exchanges.
    if (n > 0) std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    std::array<std::uint8_t, kReportDataSize> response{};
    if (!link.Exchange(request, model.RequestFrameLength(Cmd::StatusRead), response,
                       model.ResponseFrameLength(Cmd::StatusRead), ExchangeMode::Read)
             .ok)
      throw Failure{kExitController, "the controller did not answer the status request"};
    // The status info starts at INFO in the response and is StatusInfoSize bytes long.
    const std::span<const std::uint8_t> info(response.data() + INFO, std::size_t(model.StatusInfoSize()));
    ApplyStatus(model, ReadChannels(model, info), vehicle.WheelDiameter, vehicle.GearRatio, sample);
    sample.NoData = 0;
    // n == 0 makes only the first CSV line carry the header.
    PrintStatus(out, sample, csv, n == 0);
    // Repeated text samples are separated by a blank line.
    if (!csv && repeat) out << "\n";
    // A full disk must end --watch, not leave it writing nowhere.
    if (!out.flush()) throw Failure{kExitUsage, std::string("the output cannot be written: ") + std::strerror(errno)};
    if (!repeat) break;
  }
  return kExitOk;
}

// ---- read

int Read(Session& session, std::ostream& out, const std::vector<std::string>& keys, bool asJson) {
  std::vector<const ConfigGroup*> groups;
  for (const std::string& k : keys) groups.push_back(&GroupNamed(k, session.Model()));
  if (groups.empty())
    for (const ConfigGroup& g : ConfigGroups(session.Model())) groups.push_back(&g);
  ControllerSession& controller = session.Controller();
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const ConfigGroup* g : groups) {
    const auto info = controller.Read(g->params).info;
    // A failed read ends the command. In text mode earlier groups are already printed; the JSON is
    // printed only at the end.
    if (!info) throw Failure{kExitController, std::string("the controller did not answer the read of the ") + g->name + " group"};
    if (asJson) {
      auto& jg = j[g->key];
      for (const ConfigField& f : g->fields) {
        const int raw = FieldRaw(f, *info);
        jg[f.key] = {{"label", f.label}, {"value", FieldValue(f, raw)}, {"unit", f.unit}, {"raw", raw}};
      }
      continue;
    }
    out << g->name << "\n";
    std::size_t w = 0;
    for (const ConfigField& f : g->fields) w = std::max(w, std::string(f.label).size());
    for (const ConfigField& f : g->fields) {
      std::string label = f.label;
      // Labels are padded to the widest label of the group. A line whose unit is empty loses its
      // trailing spaces; the leading two spaces keep it from becoming empty.
      label.resize(std::max(label.size(), w), ' ');
      std::string line = "  " + label + "  " + FieldText(f, FieldValue(f, FieldRaw(f, *info))) + " " + f.unit;
      while (line.back() == ' ') line.pop_back();
      out << line << "\n";
    }
  }
  if (asJson) out << j.dump(2) << "\n";
  return kExitOk;
}

// ---- backup, diff, restore

int Backup(Session& session, std::ostream& out, const std::string& file, bool force) {
  // Asked before the controller is read, so a refusal costs nothing. Any
  // entry counts, a dangling symlink too.
  struct stat st {};
  // lstat does not follow links, so a dangling symlink also blocks without --force.
  if (!force && ::lstat(file.c_str(), &st) == 0)
    throw Failure{kExitUsage, file + " exists already; nothing was replaced (--force replaces it)"};
  const GroupInfos infos = ReadAll(session);
  // The configuration carries the local time and Program() as its origin.
  const Configuration c = ConfigurationOf(infos, LocalTimeIso(), Program(), session.Model());
  if (const std::string e = SaveConfiguration(file, c, session.Model()); !e.empty()) throw Failure{kExitUsage, e};
  out << "Saved the six groups of the controller (firmware " << c.firmware << ") to " << file << "\n";
  return kExitOk;
}

// Keeps the rows and counts of the chosen groups only.
ConfigComparison Restrict(ConfigComparison cmp, const std::vector<std::string>& chosen) {
  if (chosen.empty()) return cmp;
  const auto wanted = [&](const ConfigGroup* g) {
    return std::find(chosen.begin(), chosen.end(), g->key) != chosen.end();
  };
  std::erase_if(cmp.rows, [&](const FieldCompare& r) { return !wanted(r.group); });
  for (GroupPlan& p : cmp.groups)
    if (!wanted(p.group)) p.differing = 0;
  std::erase_if(cmp.warnings, [&](const std::string& w) {
    for (const GroupPlan& p : cmp.groups)
      if (!wanted(p.group) && w.rfind(std::string(p.group->name) + " differs", 0) == 0) return true;
    return false;
  });
  return cmp;
}

// Exit 0 when the controller equals the file, kExitDifferent (1) otherwise. Load gets false, since
// nothing is written.
int Diff(Session& session, std::ostream& out, const std::string& file, bool all) {
  const Configuration c = Load(file, false, session.Model());
  const ConfigComparison cmp = CompareConfiguration(ReadAll(session), c, session.Model());
  out << ComparisonText(cmp, all);
  return cmp.Equal() ? kExitOk : kExitDifferent;
}

// Chosen groups must be writable, checked before the controller is read. Only differing, writable
// groups are written, and only with --yes and without --dry-run. With nothing to write the exit is
// 0; a failed Apply gives kExitController.
int Restore(Session& session, std::ostream& out, const std::string& file, const std::vector<std::string>& chosen,
            bool dryRun, bool yes) {
  const Configuration c = Load(file, true, session.Model());
  for (const std::string& k : chosen) {
    const ConfigGroup& g = GroupNamed(k, session.Model());
    if (!g.Writable())
      throw Failure{kExitUsage, std::string("the ") + g.name + " group cannot be written: the controller has no write for it"};
  }
  const ConfigComparison cmp = Restrict(CompareConfiguration(ReadAll(session), c, session.Model()), chosen);
  out << ComparisonText(cmp, false);
  std::string names;
  for (const GroupPlan& p : cmp.groups)
    if (p.differing && p.group->Writable()) names += (names.empty() ? "" : ", ") + std::string(p.group->name);
  if (names.empty()) {
    out << "Nothing to write.\n";
    return kExitOk;
  }
  if (dryRun || !yes) {
    out << "Nothing was written. " << (dryRun ? "Without --dry-run and with --yes" : "With --yes")
        << " these groups would be written: " << names << ".\n";
    return kExitOk;
  }
  const RestoreOutcome r = session.Controller().Apply(cmp, chosen);
  out << r.Text();
  return r.ok ? kExitOk : kExitController;
}

// ---- list, and apply and diff on every controller attached

std::string FirmwareText(const std::optional<FirmwareVersion>& v) {
  // The minor number is padded to two digits: 1.5 prints as "1.05". Unknown firmware gives an
  // empty text.
  return v ? Format("%d.%02d", v->major, v->minor) : std::string();
}

// Talks to one controller of the bench from now on.
HidLink& Use(Session& session, const AttachedController& unit) {
  // Chooses the unit on the raw link without connecting; each caller connects and handles failure
  // itself.
  HidLink& link = session.RawLink();
  link.Choose(unit.node);
  return link;
}

// Every attached unit gets a line, even one that cannot be opened, and the exit is 0. The start
// group is read first, then the session's Firmware() is used.
int List(Session& session, std::ostream& out) {
  const auto units = session.Attached();
  if (units.empty()) throw Failure{kExitController, session.NotFound()};
  const ParamGroup* start = session.Model().GroupOf(Cmd::StartRead);
  for (const AttachedController& unit : units) {
    HidLink& link = Use(session, unit);
    std::string firmware = "firmware unknown (cannot be opened)";
    if (link.EnsureConnected()) {
      ControllerSession controller(link);
      if (start) controller.Read(*start);
      firmware = controller.Firmware() ? "firmware " + FirmwareText(controller.Firmware())
                                       : "firmware unknown (" + LinkStatusLine(link.Diagnosis()) + ")";
    }
    out << unit.node << "  " << (unit.serial.empty() ? "-" : ShownText(unit.serial)) << "  " << firmware << "\n";
  }
  return kExitOk;
}

// One row of the --all summary, also used for the JSON and JUnit reports.
struct UnitResult {
  AttachedController unit;
  std::string firmware;
  std::string result;  // "matches", "differs" or "failed"
  std::string why;     // for differs and failed
  int written = 0;     // groups written and read back
  double seconds = 0;
};

// The first line of a text, for a summary cell.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// result stays "failed" unless a comparison completes. With apply, only a differing controller is
// written, and then read in full again, so the result shows what it holds afterwards.
UnitResult RunUnit(Session& session, const AttachedController& unit, const Configuration& config, bool apply,
                   bool everyField, std::ostream& out) {
  const auto started = std::chrono::steady_clock::now();
  UnitResult r{unit, "", "failed", "", 0, 0};
  HidLink& link = Use(session, unit);
  ControllerSession controller(link);
  // Sets why, then asks for the attached list again to tell an unplugged controller from one that
  // is still attached but disconnected.
  const auto lost = [&](const std::string& what) {
    r.why = what;
    // Unplugged, or gone quiet: say which.
    const auto now = session.Attached();
    if (std::none_of(now.begin(), now.end(), [&](const AttachedController& c) { return c.node == unit.node; }))
      r.why += " (the controller was unplugged)";
    else if (!link.Connected())
      r.why += " (" + LinkStatusLine(link.Diagnosis()) + ")";
  };
  const auto compare = [&]() -> std::optional<ConfigComparison> {
    ReadAllResult all = controller.ReadAll();
    if (!all.infos) {
      lost(all.error);
      return std::nullopt;
    }
    return CompareConfiguration(*all.infos, config, session.Model());
  };
  if (!link.EnsureConnected()) {
    r.why = LinkStatusLine(link.Diagnosis());
  } else if (auto cmp = compare()) {
    r.firmware = FirmwareText(controller.Firmware());
    out << ComparisonText(*cmp, everyField);
    if (apply && !cmp->Equal()) {
      const RestoreOutcome written = controller.Apply(*cmp, {});
      out << written.Text();
      // Counts only groups that were acknowledged, checked, and read back without differences.
      for (const GroupWrite& w : written.writes) r.written += w.acknowledged && w.checked && w.differences.empty();
      if (!written.ok) {
        lost(FirstLine(written.Text()));
        // A failed write drops the comparison, so the unit ends as "failed".
        cmp.reset();
      } else {
        cmp = compare();  // what the controller holds now, every group
      }
    }
    if (cmp) {
      r.result = cmp->Equal() ? "matches" : "differs";
      if (!cmp->Equal()) r.why = cmp->Summary();
    }
  }
  // The time covers the whole unit, from connecting to the last read.
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return r;
}

std::string XmlEscaped(const std::string& text) {
  // Escapes the five XML entity characters: "a<b" becomes "a&lt;b". Control characters other than
  // newline and tab, carriage return included, become spaces.
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // XML 1.0 has no place for other control characters.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') out += ' ';
        else out += c;
    }
  }
  return out;
}

void WriteText(const std::string& path, const std::string& text, const char* what) {
  // Writes straight to the target; the stream's state is checked once after close, so a failed
  // open or write shows up there.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  if (!f) throw Failure{kExitUsage, std::string("the ") + what + " " + path + " cannot be written: " + std::strerror(errno)};
}

// Runs diff or apply on every attached unit in turn, then prints the summary and writes the
// requested reports.
int Fleet(Session& session, std::ostream& out, const std::string& file, bool apply, bool everyField,
          const std::string& report, const std::string& junit) {
  const std::string command = apply ? "apply" : "diff";
  // Loaded once before any unit. With apply, a bad file's message says nothing was written.
  const Configuration config = Load(file, apply, session.Model());
  const auto units = session.Attached();
  if (units.empty()) throw Failure{kExitController, session.NotFound()};
  const std::string started = LocalTimeIso();
  std::vector<UnitResult> results;
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Each unit starts with a header such as "== 2/3 name (node)".
    out << "== " << i + 1 << "/" << units.size() << " " << ShownText(ControllerName(units[i])) << " ("
        << units[i].node << ")\n";
    results.push_back(RunUnit(session, units[i], config, apply, everyField, out));
    if (results.back().result == "failed") out << "Failed: " << results.back().why << "\n";
  }

  // The summary: one row a controller, columns as wide as their widest cell.
  std::vector<std::vector<std::string>> rows = {{"Node", "Serial", "Firmware", "Result", "Written", "Time", "Why"}};
  int matched = 0, failed = 0;
  for (const UnitResult& r : results) {
    matched += r.result == "matches";
    failed += r.result == "failed";
    rows.push_back({r.unit.node, r.unit.serial.empty() ? "-" : ShownText(r.unit.serial),
                    r.firmware.empty() ? "-" : r.firmware, r.result, apply ? std::to_string(r.written) : "-",
                    Format("%.2f s", r.seconds), ShownText(r.why, 200)});
  }
  // Widths here are taken in bytes.
  std::vector<std::size_t> width(rows[0].size(), 0);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  out << "\n";
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      std::string cell = row[c];
      if (c + 1 < row.size()) cell.resize(width[c] + 2, ' ');
      line += cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
  // The differ count is what is left after matches and failures: 5 units, 3 matching, 1 failed
  // give "5 controllers: 3 match, 1 differ, 1 failed." "matches" is used only for exactly one.
  out << results.size() << (results.size() == 1 ? " controller: " : " controllers: ") << matched << " match"
      << (matched == 1 ? "es" : "") << ", " << results.size() - std::size_t(matched + failed) << " differ"
      << ", " << failed << " failed.\n";

  if (!report.empty()) {
    nlohmann::ordered_json j;
    j["program"] = Program();
    j["command"] = command;
    j["file"] = file;
    j["started"] = started;
    j["controllers"] = results.size();
    j["matched"] = matched;
    j["failed"] = failed;
    j["units"] = nlohmann::ordered_json::array();
    for (const UnitResult& r : results)
      j["units"].push_back({{"node", r.unit.node},
                            {"serial", r.unit.serial},
                            {"bus", r.unit.busPath},
                            {"firmware", r.firmware},
                            {"result", r.result},
                            {"why", r.why},
                            {"groups_written", r.written},
                            {"seconds", r.seconds}});
    // The replace handler keeps invalid UTF-8 in serials or reasons from throwing while dumping.
    WriteText(report, j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", "report");
  }
  if (!junit.empty()) {
    double total = 0;
    for (const UnitResult& r : results) total += r.seconds;
    // Built whole: names and paths can be longer than Format holds.
    const auto seconds = [](double v) { return Format("%.3f", v); };
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    // failures counts every unit that does not match, failed ones included; errors is always 0.
    x += "  <testsuite name=\"" + XmlEscaped("zepractl " + command + " " + file) + "\" tests=\"" +
         std::to_string(results.size()) + "\" failures=\"" + std::to_string(int(results.size()) - matched) +
         "\" errors=\"0\" time=\"" + seconds(total) + "\" timestamp=\"" + XmlEscaped(started) + "\">\n";
    for (const UnitResult& r : results) {
      x += "    <testcase classname=\"zepractl." + command + "\" name=\"" +
           XmlEscaped(ControllerName(r.unit) + " " + r.unit.node) + "\" time=\"" + seconds(r.seconds) + "\"";
      // A matching unit is an empty testcase element; any other carries a failure element whose
      // type is "differs" or "failed".
      if (r.result == "matches") {
        x += "/>\n";
        continue;
      }
      x += ">\n      <failure message=\"" + XmlEscaped(r.result + ": " + r.why) + "\" type=\"" + r.result + "\">" +
           XmlEscaped(r.why) + "</failure>\n    </testcase>\n";
    }
    x += "  </testsuite>\n</testsuites>\n";
    WriteText(junit, x, "JUnit report");
  }
  // All matching gives 0. A diff without failed units gives kExitDifferent. Anything else, meaning
  // any apply that did not end matching, or any failed unit, gives kExitController.
  if (matched == int(results.size())) return kExitOk;
  return !apply && failed == 0 ? kExitDifferent : kExitController;
}

// ---- export

int Export(std::ostream& out, const std::string& recording, const std::string& target) {
  // Without -o, the CSV name is derived from the recording's by CsvNameFor.
  const std::filesystem::path csv = target.empty() ? CsvNameFor(recording) : std::filesystem::path(target);
  if (const std::string e = ExportRecordingCsv(recording, csv); !e.empty()) throw Failure{kExitUsage, e};
  out << "Wrote " << csv.string() << "\n";
  return kExitOk;
}

}  // namespace

// Parses args and runs one command. device and watcher, when given, replace USB and udev. args[0]
// is taken as the program name, as CLI11 skips it.
int ZepractlMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, ReportDevice* device,
                 const ControllerModel& model, DeviceWatcher* watcher) {
  CLI::App app{"Reads, saves, compares and restores the configuration of a motor controller on USB,\n"
               "shows its live status, exports recordings as CSV and keeps long logs of the status.",
               "zepractl"};
  app.set_version_flag("--version", Program());
  int simulate = 0;
  // expected(0, 1) lets --simulate stand alone and take 1; a given N must lie in 1..8.
  app.add_option("--simulate", simulate, "Talk to N built-in simulated controllers (default 1) instead of USB")
      ->expected(0, 1)
      ->default_str("1")
      ->check(CLI::Range(1, 8))
      ->type_name("[N]");
  std::string deviceChoice;
  app.add_option("--device", deviceChoice, "The controller to talk to, by hidraw node or USB serial number "
                                           "(zepractl list shows them)");
  // --simulate and --device may come after the command too.
  app.fallthrough();
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 done (diff: equal; with --all: every controller matches), 1 diff found differences\n"
      "(log stop: no log was running), 2 bad options or file, 3 controller missing, silent, refusing a\n"
      "write or storing other values than written (with --all: on any controller).");

  bool watch = false, csv = false;
  int interval = 1000, count = 0;
  auto* status = app.add_subcommand("status", "Show the decoded live status, once or continuously");
  status->add_flag("--watch", watch, "Keep showing the status until interrupted");
  status->add_flag("--csv", csv, "Comma-separated lines with a header");
  status->add_option("--interval", interval, "Milliseconds between samples with --watch or --count")
      ->capture_default_str()
      ->check(CLI::Range(10, 3600000));
  auto* countOption = status->add_option("--count", count, "Take this many samples and stop (with --watch, 0 means until interrupted)")
      ->check(CLI::NonNegativeNumber);

  std::vector<std::string> groups;
  bool asJson = false;
  auto* read = app.add_subcommand("read", "Show parameter groups with labels, values and units");
  read->add_option("GROUP", groups, "controller, motor, accelerator, revise, battery, start (default: all)");
  read->add_flag("--json", asJson, "JSON instead of text");

  std::string file;
  auto* backup = app.add_subcommand("backup", "Save all six groups of the controller to a configuration file");
  backup->add_option("FILE", file, "Configuration file (JSON) to write")->required();
  bool force = false;
  backup->add_flag("--force", force, "Replace FILE when it exists");

  bool everyField = false, all = false;
  std::string report, junit;
  const auto fleetOptions = [&](CLI::App* cmd) {
    cmd->add_flag("--all", all, "Every controller attached in turn, then a summary table");
    cmd->add_option("--report", report, "With --all: write a JSON report to this file");
    cmd->add_option("--junit", junit, "With --all: write a JUnit XML report to this file");
  };
  auto* diff = app.add_subcommand("diff", "Compare the controller with a configuration file");
  diff->add_option("FILE", file, "Configuration file (JSON)")->required();
  diff->add_flag("--every-field", everyField, "List every field, not only the differing ones");
  fleetOptions(diff);

  auto* apply = app.add_subcommand("apply", "Write the differing groups of a configuration file, each read back");
  apply->add_option("FILE", file, "Configuration file (JSON)")->required();
  fleetOptions(apply);

  auto* list = app.add_subcommand("list", "One line per controller attached: node, serial number, firmware");

  std::vector<std::string> chosen;
  bool dryRun = false, yes = false;
  auto* restore = app.add_subcommand("restore", "Show what a configuration file would change, and write it with --yes");
  restore->add_option("FILE", file, "Configuration file (JSON)")->required();
  restore->add_option("--group", chosen, "Only these groups (repeat the option for several)");
  restore->add_flag("--dry-run", dryRun, "Only show the changes");
  restore->add_flag("--yes", yes, "Write the differing groups, each followed by a read-back check");

  std::string recording, target;
  auto* exportCmd = app.add_subcommand("export", "Write a recording (a dated .dat file or file.mot) as CSV");
  exportCmd->add_option("RECORDING", recording, "Recording file")->required();
  exportCmd->add_option("-o,--output", target, "CSV file to write (default: the recording's name with .csv)");

  LogCli logCli(app);

  std::vector<const char*> argv;
  // The pointers refer into args, which outlives the parse.
  for (const std::string& a : args) argv.push_back(a.c_str());
  try {
    app.parse(int(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    // app.exit prints help, the version or the parse error; code 0 (help or version) becomes
    // kExitOk, anything else kExitUsage.
    const int code = app.exit(e, out, err);
    return code == 0 ? kExitOk : kExitUsage;
  }

  // countOption->count() tells an explicit --count 0 from the default 0.
  if (*status && countOption->count() > 0 && count == 0 && !watch) {
    err << "zepractl: --count 0 takes samples until interrupted, which needs --watch\n";
    return kExitUsage;
  }
  groups = Lowered(groups);
  chosen = Lowered(chosen);
  try {
    // These branches need no controller, so they run before any device is opened.
    if (*exportCmd) return Export(out, recording, target);
    if (logCli.Chosen() && !logCli.NeedsController()) return logCli.Run(nullptr, out, err);
    // Unknown read groups fail before a device is opened.
    for (const std::string& k : groups) GroupNamed(k, model);
    if ((!report.empty() || !junit.empty()) && !all) throw Failure{kExitUsage, "--report and --junit go with --all"};
    if (all && !deviceChoice.empty())
      throw Failure{kExitUsage, "--all takes every controller attached; --device names one: give one of them"};
    // Opening happens only here; a --device that names nothing attached throws from the
    // constructor.
    Session session(device, watcher, simulate, model, deviceChoice);
    if (*list) return List(session, out);
    // log start gets a connected link, since Link() connects or throws.
    if (logCli.Chosen()) return logCli.Run(&session.Link(), out, err);
    // --all is tested before the single-controller diff and apply below.
    if ((*diff || *apply) && all) return Fleet(session, out, file, bool(*apply), everyField, report, junit);
    // A single apply is a restore of every differing group with --yes already given.
    if (*apply) return Restore(session, out, file, {}, false, true);
    if (*status) return Status(session, out, err, watch, csv, interval, count);
    if (*read) return Read(session, out, groups, asJson);
    if (*backup) return Backup(session, out, file, force);
    if (*diff) return Diff(session, out, file, everyField);
    if (*restore) return Restore(session, out, file, chosen, dryRun, yes);
  } catch (const Failure& f) {
    err << "zepractl: " << f.text << "\n";
    return f.status;
  } catch (const std::exception& e) {
    err << "zepractl: " << e.what() << "\n";
    return kExitUsage;
  }
  return kExitUsage;
}

}  // namespace zepra
