/*
 * Turns a parameter page's texts into the INFO bytes of a write and words the outcome. GroupEdits
 * holds the INFO last read, each field's shown text and its spin marks. Encode hands only touched
 * fields to EncodeWrite, which keeps the read raw values for the rest and writes nothing unless
 * every edit encodes. After the write, ReadBackDifferences compares sent and stored INFO, first by
 * row and then by leftover byte, for WriteCheckMessage.
 */
#include "core/params/ParamWrite.h"

#include <cmath>

#include "core/params/TypedValue.h"
#include "link/Frame.h"
#include "link/HidLink.h"

namespace zepra {
namespace {

// The exact value of a raw field, fractions kept, so that two raw values never read alike.
std::string ExactText(const ParamRow& row, int raw) { return ShortText(ExactValue(row, raw)); }

// How a read-back names a byte outside the rows; nullopt for one that is not compared.
std::optional<std::string> ByteName(const ParamGroup& group, std::size_t offset) {
  // A byte with no field is named by its offset ("Byte 7"); a Spare field's byte gives nullopt, so
  // the caller skips it.
  const ParamRow* f = group.FieldAt(int(offset));
  if (!f) return "Byte " + std::to_string(offset);
  if (f->role == FieldRole::Spare) return std::nullopt;
  return std::string(f->label);
}

}  // namespace

FieldEncoding EncodeField(const ParamRow& row, std::string_view text) {
  FieldEncoding out;
  const TypedValue typed = ParseFieldValue(text, row.unit);
  if (!typed.ok()) {
    out.problem = TypedValueProblem(row.label, text, typed);
    return out;
  }
  out.wire = EncodeValue(row, *typed.value);
  // When EncodeValue gives no wire value, the refusal states the range from 0 to DisplayMax.
  if (!out.wire) out.problem = std::string(row.label) + " must be from 0 to " + ShortText(DisplayMax(row)) + ".";
  return out;
}

EncodeOutcome EncodeWrite(std::span<const ParamRow> rows, std::span<const FieldEdit> edits,
                          std::span<const std::uint8_t> readInfo, std::span<std::uint8_t> info) {
  EncodeOutcome out;
  std::vector<int> wires(rows.size());
  // An untouched row (no edit, or nullopt) keeps its read raw value; a touched one takes its
  // encoding.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FieldEdit* edit = i < edits.size() ? &edits[i] : nullptr;
    if (!edit || !*edit) {
      wires[i] = RawValue(rows[i], readInfo);
      continue;
    }
    const FieldEncoding f = EncodeField(rows[i], **edit);
    if (!f.wire) {
      // Problems are gathered rather than returned at the first, so one message names every
      // refused field, one per line.
      out.message += f.problem + "\n";
      continue;
    }
    wires[i] = *f.wire;
  }
  // On any refusal `info` is left untouched: two bad fields give two lines, then "Nothing was
  // sent.".
  if (!out.message.empty()) {
    out.message += "Nothing was sent.";
    return out;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) PutRaw(rows[i], info, wires[i]);
  out.ok = true;
  return out;
}

GroupEdits::GroupEdits(std::span<const ParamRow> rows)
    : rows_(rows), baseTexts_(rows.size()), spun_(rows.size(), false) {}

void GroupEdits::Load(std::span<const std::uint8_t> info) {
  info_.assign(info.begin(), info.end());
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // The base is the integer text of the decoded read value; Touched compares the shown text
    // against it.
    baseTexts_[i] = IntText(DecodeRaw(rows_[i], RawValue(rows_[i], info_)));
    spun_[i] = false;
  }
  loaded_ = true;
}

void GroupEdits::Preset(std::size_t row, double value) {
  if (row >= rows_.size()) return;
  const auto wire = EncodeValue(rows_[row], value);
  // A value with no encoding leaves info_ as read, yet it still becomes the base text.
  if (wire) PutRaw(rows_[row], info_, *wire);
  baseTexts_[row] = IntText(value);
  spun_[row] = false;
}

void GroupEdits::MarkSpun(std::size_t row) {
  if (row < spun_.size()) spun_[row] = true;
}

bool GroupEdits::Touched(std::size_t row, std::string_view text) const {
  return row < rows_.size() && (spun_[row] || text != baseTexts_[row]);
}

EncodeOutcome GroupEdits::Encode(std::span<const std::string> texts, std::span<std::uint8_t> info) const {
  std::vector<FieldEdit> edits(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const std::string text = i < texts.size() ? texts[i] : std::string();
    // Without a read there are no controller bytes to keep.
    if (!loaded_ || Touched(i, text)) edits[i] = text;
  }
  // Before a Load info_ is empty, but then every row carries an edit, so EncodeWrite never reads
  // from it.
  return EncodeWrite(rows_, edits, info_, info);
}

std::string ReadBackDifferences(const ParamGroup& group, std::span<const std::uint8_t> sent,
                                std::span<const std::uint8_t> stored) {
  std::string out;
  std::vector<bool> covered(sent.size(), false);
  for (const ParamRow& row : group.rows) {
    const auto at = std::size_t(row.infoOffset);
    const std::size_t width = row.width == FieldWidth::Byte ? 1 : 2;
    // Marks the one or two bytes each row spans, so the byte pass below skips them.
    for (std::size_t k = at; k < at + width && k < covered.size(); ++k) covered[k] = true;
    // Each row's raw value is read from both buffers at the row's own offset and width.
    const int a = RawValue(row, sent), b = RawValue(row, stored);
    if (a != b)
      out += std::string(row.label) + ": sent " + ExactText(row, a) + ", stored " + ExactText(row, b) + ".\n";
  }
  for (std::size_t k = 0; k < sent.size(); ++k) {
    const auto name = ByteName(group, k);
    if (covered[k] || !name) continue;
    // A stored INFO shorter than the sent one gives -1, printed as "nothing".
    const int a = sent[k], b = k < stored.size() ? stored[k] : -1;
    if (a != b)
      out += *name + ": sent " + std::to_string(a) + ", stored " +
             (b < 0 ? std::string("nothing") : std::to_string(b)) + ".\n";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::string GroupValues(const ParamGroup& group) { return std::string(group.name) + " values"; }

std::string ResultMessage(ExchangeMode mode, bool ok, std::string_view what, std::string_view leftPage,
                          ExchangeFailure failure) {
  const char* words = ExchangeMessage(mode, ok);
  std::string out = words ? words : "";
  out += "\n";
  out += what;
  if (mode == ExchangeMode::Restore)
    out += ok ? " restored to the factory settings" : " not restored";
  else
    out += ok ? " written" : " not written";
  if (!leftPage.empty()) out += " (" + std::string(leftPage) + " page)";
  // A reason follows only a failure, e.g. "X values not written (Motor page): <reason>.".
  const std::string reason = ok ? "" : ExchangeFailureText(failure);
  if (!reason.empty()) out += ": " + reason;
  return out + ".";
}

std::string WriteCheckMessage(const ParamGroup& group, std::span<const std::uint8_t> sent,
                              const std::optional<std::vector<std::uint8_t>>& stored, std::string_view leftPage) {
  // The write was acknowledged, so the box always reports success; only the read-back adds
  // warnings below it.
  std::string out = ResultMessage(ExchangeMode::Write, true, GroupValues(group), leftPage);
  if (!stored)
    return out + "\nThe controller acknowledged the write, but reading the values back failed: "
                 "what it now holds could not be checked. Select the tab again to read it.";
  const std::string differences = ReadBackDifferences(group, sent, *stored);
  if (differences.empty()) return out;
  return out + "\nThe controller holds other values than were sent:\n" + differences;
}

std::string RestoreQuestion(const ParamGroup& group) {
  return std::string("Replace the ") + group.name +
         " values in the controller with its factory settings?";
}

}  // namespace zepra
