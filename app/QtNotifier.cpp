/*
 * Implements the Notifier with Qt message boxes and file dialogs parented to the owner widget.
 * Show routes a message by thread: on the window thread it opens a box at once, and from another
 * thread it queues the text and posts ShowQueued, which shows the queued boxes in order. Questions
 * and dialogs give their safe answer off the window thread or after Cancel, which also sends every
 * untold message to stderr and the exit note.
 */
#include "app/QtNotifier.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <cstdio>

#include "core/config/VehicleSettingsFile.h"

namespace zepra {
namespace {

// Texts may quote files and the controller: a box must never read them as markup.
void ShowBox(QWidget* owner, const QString& text, bool warning) {
  // exec runs a nested event loop, so posted ShowQueued calls can arrive while this box is open.
  QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, kAppCaption, text, QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace

QtNotifier::QtNotifier(QObject* parent) : QObject(parent) {}

void QtNotifier::Message(const std::string& text) { Show(text, false); }
void QtNotifier::Warning(const std::string& text) { Show(text, true); }

void QtNotifier::Show(const std::string& text, bool warning) {
  if (QThread::currentThread() == thread()) {
    if (cancelled_) return TellAfterClose(text);
    ShowBox(owner_, QString::fromStdString(text), warning);
    return;
  }
  {
    // cancelled_ is tested under the lock Cancel takes, so a text is either queued before Cancel
    // swaps the queue out (Cancel then tells it) or sees the cancellation and is told below; none
    // is lost or told twice.
    std::lock_guard lock(queueMutex_);
    if (!cancelled_) {
      queue_.push_back({text, warning});
      // The posted call runs on this object's thread, the window thread; the caller returns
      // without waiting.
      QMetaObject::invokeMethod(this, [this] { ShowQueued(); }, Qt::QueuedConnection);
      return;
    }
  }
  TellAfterClose(text);
}

void QtNotifier::ShowQueued() {
  // A box is open already (this runs in its event loop): its turn shows the
  // rest when it closes, so they come in the order asked, never stacked.
  if (showingQueued_) return;
  showingQueued_ = true;
  // The front box is copied and stays queued while open, so Queued counts it; it is popped after
  // it closes, unless Cancel has swapped the queue out meanwhile.
  for (;;) {
    Box box;
    {
      std::lock_guard lock(queueMutex_);
      if (cancelled_ || queue_.empty()) break;
      box = queue_.front();
    }
    ShowBox(owner_, QString::fromStdString(box.text), box.warning);
    std::lock_guard lock(queueMutex_);
    if (!cancelled_) queue_.pop_front();
  }
  showingQueued_ = false;
}

std::size_t QtNotifier::Queued() const {
  std::lock_guard lock(queueMutex_);
  return queue_.size();
}

bool QtNotifier::Refused(const char* what, const std::string& text) const {
  if (QThread::currentThread() == thread()) return false;
  // Nobody may wait for a person off the window thread: no box, the safe answer.
  std::fprintf(stderr, "zepra: %s asked off the window thread, answered with its safe answer: %s\n", what,
               text.c_str());
  return true;
}

void QtNotifier::TellAfterClose(const std::string& text) const {
  std::fprintf(stderr, "zepra: %s\n", text.c_str());
  if (!exitNote_.empty()) AppendExitNote(exitNote_, text);
}

bool QtNotifier::Question(const std::string& text, const std::string& caption, Answer preset) {
  // Answers No once cancelled or off the window thread.
  if (cancelled_ || Refused("a question", text)) return false;  // nobody is left to answer: the safe answer
  QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::Yes | QMessageBox::No, owner_);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(preset == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

int QtNotifier::Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices,
                       int cancel, int preset) {
  if (cancelled_ || Refused("a choice", text)) return cancel;
  QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::NoButton, owner_);
  box.setTextFormat(Qt::PlainText);
  std::vector<QPushButton*> buttons;
  for (const std::string& c : choices)
    buttons.push_back(box.addButton(QString::fromStdString(c), QMessageBox::ActionRole));
  // Buttons are added in choice order, so a button's index is its choice's index. Example: choices
  // Save, Discard, Cancel with cancel 2 and preset 0: Enter returns 0, Escape returns 2, and a box
  // closed with no button clicked also returns 2.
  if (cancel >= 0 && cancel < int(buttons.size())) box.setEscapeButton(buttons[std::size_t(cancel)]);
  if (preset >= 0 && preset < int(buttons.size())) box.setDefaultButton(buttons[std::size_t(preset)]);
  box.exec();
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (box.clickedButton() == buttons[i]) return int(i);
  return cancel;
}

std::optional<std::string> QtNotifier::OpenFile(const std::string& filter, const std::string& defaultExt) {
  if (cancelled_ || Refused("an open-file dialog", filter)) return std::nullopt;
  QFileDialog dialog(owner_);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(QString::fromStdString(filter));
  dialog.setDefaultSuffix(QString::fromStdString(defaultExt));
  // nullopt when the dialog is cancelled or nothing was chosen.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

std::optional<std::string> QtNotifier::SaveFile(const std::string& filter, const std::string& defaultExt,
                                                const std::string& suggested) {
  if (cancelled_ || Refused("a save-file dialog", suggested)) return std::nullopt;
  QFileDialog dialog(owner_);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QString::fromStdString(filter));
  // Qt appends defaultExt to a typed name that has no suffix.
  dialog.setDefaultSuffix(QString::fromStdString(defaultExt));
  dialog.selectFile(QString::fromStdString(suggested));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

void QtNotifier::Cancel(std::filesystem::path exitNote) {
  std::deque<Box> untold;
  {
    std::lock_guard lock(queueMutex_);
    // Only the first Cancel sets the exit note; exitNote_ is written before cancelled_, under the
    // lock.
    if (!cancelled_) exitNote_ = std::move(exitNote);
    cancelled_ = true;
    // The open one too: it may go unread now.
    untold.swap(queue_);
  }
  // Told outside the lock; the front text is told even if its box is still on screen.
  for (const Box& box : untold) TellAfterClose(box.text);
}

}  // namespace zepra
