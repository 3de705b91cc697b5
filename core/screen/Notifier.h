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
  enum class Answer { Yes, No };
  virtual ~Notifier() = default;
  // Modal box with an OK button, captioned with the application's name.
  // May be called from any thread. On the window thread it returns after the
  // user has closed it; from another thread it returns at once, and the box
  // follows on the window thread, in the order asked.
  virtual void Message(const std::string& text) = 0;
  // The same box with a warning icon: something did not happen.
  virtual void Warning(const std::string& text) { Message(text); }
  // Questions and file dialogs wait for a person: the window thread only.
  // Yes/No box; true for Yes. `preset` is the button Enter presses: a question
  // whose Yes writes to the controller or loses work presets No.
  virtual bool Question(const std::string& text, const std::string& caption, Answer preset) = 0;
  // A box with one button per choice; the index chosen, or `cancel` when the
  // box is closed without one (Esc, the close box). Without a screen: `cancel`.
  // `preset` is the index Enter chooses.
  virtual int Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices,
                     int cancel, int preset) {
    (void)text, (void)caption, (void)choices, (void)preset;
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
    warned_.push_back(false);
  }
  void Warning(const std::string& text) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(text);
    warned_.push_back(true);
  }
  bool Question(const std::string& text, const std::string& caption, Answer preset) override {
    std::lock_guard lock(mutex_);
    questions_.push_back(caption + ": " + text);
    presets_.push_back(preset == Answer::Yes ? "Yes" : "No");
    return answerYes_;
  }
  int Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices,
             int cancel, int preset) override {
    std::lock_guard lock(mutex_);
    std::string asked = caption + ": " + text + " [";
    for (std::size_t i = 0; i < choices.size(); ++i) asked += (i ? "|" : "") + choices[i];
    questions_.push_back(asked + "]");
    presets_.push_back(preset >= 0 && preset < int(choices.size()) ? choices[std::size_t(preset)] : "");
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
  // Per question, the label of the button Enter would have pressed.
  std::vector<std::string> Presets() const { std::lock_guard lock(mutex_); return presets_; }
  // Whether the last message was shown as a warning.
  bool LastWasWarning() const { std::lock_guard lock(mutex_); return !warned_.empty() && warned_.back(); }
  int OpenDialogs() const { std::lock_guard lock(mutex_); return openDialogs_; }
  std::string LastMessage() const {
    std::lock_guard lock(mutex_);
    return messages_.empty() ? std::string() : messages_.back();
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    warned_.clear();
    questions_.clear();
    presets_.clear();
    openDialogs_ = 0;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  std::vector<bool> warned_;
  std::vector<std::string> questions_;
  std::vector<std::string> presets_;
  int openDialogs_ = 0;
  bool answerYes_ = true;
  int choice_ = -1;
  std::optional<std::string> openFileAnswer_;
  std::optional<std::string> saveFileAnswer_;
  std::vector<std::string> saveSuggestions_;
};

}  // namespace zepra
