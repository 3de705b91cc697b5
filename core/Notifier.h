// What the user is told or asked: message boxes and the file dialogs behind one interface.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zepra {

constexpr const char* kAppCaption = "ZEPRA";

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Modal box with an OK button, captioned with the application's name.
  // May be called from any thread; returns after the user has closed it.
  virtual void Message(const std::string& text) = 0;
  // Yes/No box; true for Yes.
  virtual bool Question(const std::string& text, const std::string& caption) = 0;
  // A box with one button per choice; the index chosen, or `cancel` when the
  // box is closed without one (Esc, the close box). Without a screen: `cancel`.
  virtual int Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices,
                     int cancel) {
    (void)text, (void)caption, (void)choices;
    return cancel;
  }
  // Open-file dialog; nullopt when cancelled. `filter` is e.g. "Recordings (*.dat)".
  virtual std::optional<std::string> OpenFile(const std::string& filter, const std::string& defaultExt) = 0;
  // Save-file dialog starting at `suggested`; nullopt when cancelled. It
  // asks before an existing file is replaced.
  virtual std::optional<std::string> SaveFile(const std::string& filter, const std::string& defaultExt,
                                              const std::string& suggested) {
    (void)filter, (void)defaultExt, (void)suggested;
    return std::nullopt;
  }
};

// Records what would have been shown and answers from a script; for tests
// and for running without a screen.
class RecordingNotifier final : public Notifier {
 public:
  void Message(const std::string& text) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(text);
  }
  bool Question(const std::string& text, const std::string& caption) override {
    std::lock_guard lock(mutex_);
    questions_.push_back(caption + ": " + text);
    return answerYes_;
  }
  int Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices,
             int cancel) override {
    std::lock_guard lock(mutex_);
    std::string asked = caption + ": " + text + " [";
    for (std::size_t i = 0; i < choices.size(); ++i) asked += (i ? "|" : "") + choices[i];
    questions_.push_back(asked + "]");
    return choice_ >= 0 && choice_ < int(choices.size()) ? choice_ : cancel;
  }
  std::optional<std::string> OpenFile(const std::string&, const std::string&) override {
    std::lock_guard lock(mutex_);
    ++openDialogs_;
    return openFileAnswer_;
  }

  std::optional<std::string> SaveFile(const std::string&, const std::string&, const std::string& suggested) override {
    std::lock_guard lock(mutex_);
    saveSuggestions_.push_back(suggested);
    return saveFileAnswer_;
  }

  void SetSaveFileAnswer(std::optional<std::string> path) { std::lock_guard lock(mutex_); saveFileAnswer_ = std::move(path); }
  std::vector<std::string> SaveSuggestions() const { std::lock_guard lock(mutex_); return saveSuggestions_; }
  void SetAnswerYes(bool yes) { std::lock_guard lock(mutex_); answerYes_ = yes; }
  // The index Choose answers; out of range answers its `cancel`.
  void SetChoice(int index) { std::lock_guard lock(mutex_); choice_ = index; }
  void SetOpenFileAnswer(std::optional<std::string> path) { std::lock_guard lock(mutex_); openFileAnswer_ = std::move(path); }
  std::vector<std::string> Messages() const { std::lock_guard lock(mutex_); return messages_; }
  std::vector<std::string> Questions() const { std::lock_guard lock(mutex_); return questions_; }
  int OpenDialogs() const { std::lock_guard lock(mutex_); return openDialogs_; }
  std::string LastMessage() const {
    std::lock_guard lock(mutex_);
    return messages_.empty() ? std::string() : messages_.back();
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    questions_.clear();
    openDialogs_ = 0;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  std::vector<std::string> questions_;
  int openDialogs_ = 0;
  bool answerYes_ = true;
  int choice_ = -1;
  std::optional<std::string> openFileAnswer_;
  std::optional<std::string> saveFileAnswer_;
  std::vector<std::string> saveSuggestions_;
};

}  // namespace zepra
