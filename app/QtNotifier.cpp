#include "app/QtNotifier.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace zepra {

QtNotifier::QtNotifier(QObject* parent) : QObject(parent) {}

void QtNotifier::Message(const std::string& text) { Show(text, false); }
void QtNotifier::Warning(const std::string& text) { Show(text, true); }

void QtNotifier::Show(const std::string& text, bool warning) {
  const QString qtext = QString::fromStdString(text);
  const auto box = [this, qtext, warning] {
    if (warning)
      QMessageBox::warning(owner_, kAppCaption, qtext);
    else
      QMessageBox::information(owner_, kAppCaption, qtext);
  };
  if (QThread::currentThread() == thread()) {
    box();
    return;
  }
  if (cancelled_) return;
  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  auto wait = std::make_shared<Wait>();
  QMetaObject::invokeMethod(this, [this, box, wait] {
    if (!cancelled_) box();
    std::lock_guard lock(wait->m);
    wait->done = true;
    wait->cv.notify_all();
  }, Qt::QueuedConnection);
  std::unique_lock lock(wait->m);
  while (!wait->done && !cancelled_) wait->cv.wait_for(lock, std::chrono::milliseconds(50));
}

bool QtNotifier::Question(const std::string& text, const std::string& caption, Answer preset) {
  return QMessageBox::question(owner_, QString::fromStdString(caption), QString::fromStdString(text),
                               QMessageBox::Yes | QMessageBox::No,
                               preset == Answer::Yes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

int QtNotifier::Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices,
                       int cancel, int preset) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::NoButton, owner_);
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
  QFileDialog dialog(owner_);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(QString::fromStdString(filter));
  dialog.setDefaultSuffix(QString::fromStdString(defaultExt));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

std::optional<std::string> QtNotifier::SaveFile(const std::string& filter, const std::string& defaultExt,
                                                const std::string& suggested) {
  QFileDialog dialog(owner_);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QString::fromStdString(filter));
  dialog.setDefaultSuffix(QString::fromStdString(defaultExt));
  dialog.selectFile(QString::fromStdString(suggested));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

void QtNotifier::Cancel() { cancelled_ = true; }

}  // namespace zepra
