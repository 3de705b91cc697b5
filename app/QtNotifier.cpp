#include "app/QtNotifier.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "core/VehicleSettingsFile.h"

namespace zepra {
namespace {

// Texts may quote files and the controller: a box must never read them as markup.
void ShowBox(QWidget* owner, const QString& text, bool warning) {
  QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, kAppCaption, text, QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace

QtNotifier::QtNotifier(QObject* parent) : QObject(parent) {}

void QtNotifier::Message(const std::string& text) { Show(text, false); }
void QtNotifier::Warning(const std::string& text) { Show(text, true); }

void QtNotifier::Show(const std::string& text, bool warning) {
  if (cancelled_) return TellAfterClose(text);
  const QString qtext = QString::fromStdString(text);
  const auto box = [this, qtext, warning] { ShowBox(owner_, qtext, warning); };
  if (QThread::currentThread() == thread()) {
    box();
    return;
  }
  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  auto wait = std::make_shared<Wait>();
  QMetaObject::invokeMethod(this, [this, box, wait] {
    if (cancelled_) return;  // the waiting thread tells it
    box();
    std::lock_guard lock(wait->m);
    wait->done = true;
    wait->cv.notify_all();
  }, Qt::QueuedConnection);
  std::unique_lock lock(wait->m);
  while (!wait->done && !cancelled_) wait->cv.wait_for(lock, std::chrono::milliseconds(50));
  if (!wait->done) TellAfterClose(text);
}

void QtNotifier::TellAfterClose(const std::string& text) const {
  std::fprintf(stderr, "zepra: %s\n", text.c_str());
  if (!exitNote_.empty()) AppendExitNote(exitNote_, text);
}

bool QtNotifier::Question(const std::string& text, const std::string& caption, Answer preset) {
  if (cancelled_) return false;  // nobody is left to answer: the safe answer
  QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::Yes | QMessageBox::No, owner_);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(preset == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

int QtNotifier::Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices,
                       int cancel, int preset) {
  if (cancelled_) return cancel;
  QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::NoButton, owner_);
  box.setTextFormat(Qt::PlainText);
  std::vector<QPushButton*> buttons;
  for (const std::string& c : choices)
    buttons.push_back(box.addButton(QString::fromStdString(c), QMessageBox::ActionRole));
  if (cancel >= 0 && cancel < int(buttons.size())) box.setEscapeButton(buttons[std::size_t(cancel)]);
  if (preset >= 0 && preset < int(buttons.size())) box.setDefaultButton(buttons[std::size_t(preset)]);
  box.exec();
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (box.clickedButton() == buttons[i]) return int(i);
  return cancel;
}

std::optional<std::string> QtNotifier::OpenFile(const std::string& filter, const std::string& defaultExt) {
  if (cancelled_) return std::nullopt;
  QFileDialog dialog(owner_);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(QString::fromStdString(filter));
  dialog.setDefaultSuffix(QString::fromStdString(defaultExt));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

std::optional<std::string> QtNotifier::SaveFile(const std::string& filter, const std::string& defaultExt,
                                                const std::string& suggested) {
  if (cancelled_) return std::nullopt;
  QFileDialog dialog(owner_);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QString::fromStdString(filter));
  dialog.setDefaultSuffix(QString::fromStdString(defaultExt));
  dialog.selectFile(QString::fromStdString(suggested));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

void QtNotifier::Cancel(std::filesystem::path exitNote) {
  if (!cancelled_) exitNote_ = std::move(exitNote);
  cancelled_ = true;
}

}  // namespace zepra
