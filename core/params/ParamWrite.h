// What a parameter write sends: the read bytes of untouched fields, typed values
// of changed ones, and the check of what the controller stored afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/params/ParamTables.h"
#include "link/HidLink.h"

namespace zepra {

// One field of a write: the typed text, or nullopt for a field the user did
// not touch, which keeps the bytes the controller gave.
using FieldEdit = std::optional<std::string>;

// The write INFO, or the one message that refuses it (each bad field named
// with what is wrong). `info` comes in with the option bytes set and is left
// as it was on a refusal; `readInfo` is the group as last read.
struct EncodeOutcome {
  bool ok = false;
  std::string message;  // why nothing was sent
};
EncodeOutcome EncodeWrite(std::span<const ParamRow> rows, std::span<const FieldEdit> edits,
                          std::span<const std::uint8_t> readInfo, std::span<std::uint8_t> info);

// Wire value of one typed text, or the line that says why the field refuses it.
struct FieldEncoding {
  std::optional<int> wire;
  std::string problem;
};
FieldEncoding EncodeField(const ParamRow& row, std::string_view text);

// A page's fields against the controller's group: the INFO last read or
// restored, the text each field was shown with, and which spins moved.
// A field is touched when its text differs from the shown one or its spin moved.
class GroupEdits {
 public:
  explicit GroupEdits(std::span<const ParamRow> rows);

  // A valid read or restore answer: every field untouched again.
  void Load(std::span<const std::uint8_t> info);
  // A preset value becomes the field's base, sent as its encoding unless edited.
  void Preset(std::size_t row, double value);
  void MarkSpun(std::size_t row);

  bool Loaded() const { return loaded_; }
  std::span<const std::uint8_t> Info() const { return info_; }
  const std::string& BaseText(std::size_t row) const { return baseTexts_[row]; }
  bool Touched(std::size_t row, std::string_view text) const;

  // EncodeWrite with the current texts, one per row.
  EncodeOutcome Encode(std::span<const std::string> texts, std::span<std::uint8_t> info) const;

 private:
  std::span<const ParamRow> rows_;
  std::vector<std::uint8_t> info_;
  std::vector<std::string> baseTexts_;
  std::vector<bool> spun_;
  bool loaded_ = false;
};

// The fields whose stored bytes differ from the sent ones, one line each with
// both values ("Phase max current(A): sent 350, stored 300."); bytes outside
// the rows are named by `group`'s option names. Empty when all match.
std::string ReadBackDifferences(const ParamGroup& group, std::span<const std::uint8_t> sent,
                                std::span<const std::uint8_t> stored);

// A result box: the program's own words first ("Setup Successed:"), then
// what it concerns ("Controller values written."), the page when it is no
// longer shown (`leftPage`, empty while it is), and why a failure failed.
std::string ResultMessage(ExchangeMode mode, bool ok, std::string_view what, std::string_view leftPage,
                          ExchangeFailure failure = ExchangeFailure::None);

// What the user is told after an acknowledged write: the result box, and
// below it the fields the controller stored otherwise, or that the write could
// not be checked when the read-back (`stored`) got no valid answer.
std::string WriteCheckMessage(const ParamGroup& group, std::span<const std::uint8_t> sent,
                              const std::optional<std::vector<std::uint8_t>>& stored,
                              std::string_view leftPage = {});

// "Controller values": what a group's result box concerns.
std::string GroupValues(const ParamGroup& group);

// The yes/no question before a restore replaces the group's values.
constexpr const char* kRestoreCaption = "Restore Factory Settings";
std::string RestoreQuestion(const ParamGroup& group);

}  // namespace zepra
