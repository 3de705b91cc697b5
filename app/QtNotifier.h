// Message boxes and the open-file dialog of the running program.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <filesystem>

#include "core/Notifier.h"

namespace zepra {

// Shows boxes on the window thread. A call from another thread (the poller's
// "Not Open File !") waits until the box is closed, or until Cancel() is
// called at shutdown, so it can never deadlock the exit.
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
  // For the window's closing: releases any thread waiting for a box, and from
  // then on no box is shown; messages go to stderr and to `exitNote` (when
  // given), to be told at the next start.
  void Cancel(std::filesystem::path exitNote = {});

 private:
  void TellAfterClose(const std::string& text) const;
  void Show(const std::string& text, bool warning);
  QPointer<QWidget> owner_;
  std::filesystem::path exitNote_;  // written before cancelled_ is set, read after
  std::atomic<bool> cancelled_{false};
};

}  // namespace zepra
