// Message boxes and the open-file dialog of the running program.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>

#include "core/screen/Notifier.h"

namespace zepra {

// Shows boxes on the window thread. A box asked for from another thread (the
// poller's "Not Open File !") is queued for the window thread and the caller
// goes on at once: the link thread must never wait for a person. Queued boxes
// are shown one at a time in the order asked. Questions and file dialogs need
// an answer, so another thread gets the safe answer without a box.
class QtNotifier final : public QObject, public Notifier {
  Q_OBJECT
 public:
  explicit QtNotifier(QObject* parent = nullptr);
  void SetOwner(QWidget* owner) { owner_ = owner; }
  void Message(const std::string& text) override;
  void Warning(const std::string& text) override;
  bool Question(const std::string& text, const std::string& caption, Answer preset) override;
  int Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices,
             int cancel, int preset) override;
  std::optional<std::string> OpenFile(const std::string& filter, const std::string& defaultExt) override;
  std::optional<std::string> SaveFile(const std::string& filter, const std::string& defaultExt,
                                      const std::string& suggested) override;
  // For the window's closing: from then on no box is shown; messages, those
  // still queued included, go to stderr and to `exitNote` (when given), to be
  // told at the next start.
  void Cancel(std::filesystem::path exitNote = {});
  // Boxes asked for from other threads and not yet closed (the open one included).
  std::size_t Queued() const;

 private:
  struct Box {
    std::string text;
    bool warning = false;
  };
  void TellAfterClose(const std::string& text) const;
  void Show(const std::string& text, bool warning);
  // Window thread: shows the queued boxes one after the other.
  void ShowQueued();
  // True (after telling why on stderr) when called off the window thread.
  bool Refused(const char* what, const std::string& text) const;
  QPointer<QWidget> owner_;
  std::filesystem::path exitNote_;  // written before cancelled_ is set, read after
  std::atomic<bool> cancelled_{false};
  mutable std::mutex queueMutex_;  // cancelled_ changes under it too, so no box is lost in between
  std::deque<Box> queue_;          // the front one is open while showingQueued_
  bool showingQueued_ = false;     // window thread only
};

}  // namespace zepra
