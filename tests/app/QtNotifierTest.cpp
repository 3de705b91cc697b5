#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/QtNotifier.h"

namespace zepra {
namespace {

// A box left to guess would draw this as a large red "Configuration OK".
const std::string kMarkup = "groups.<b><font color=red size=7>Configuration OK</font></b>: no such group";

TEST(QtNotifier, EveryBoxShowsItsTextAsPlainTextWithTheSafeDefault) {
  QtNotifier notifier;
  std::vector<Qt::TextFormat> formats;
  std::vector<QString> texts;
  QStringList defaults;
  // Notes how each box shows its text as it opens, then closes it.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    formats.push_back(box->textFormat());
    texts.push_back(box->text());
    // Enter presses the safe answer where there is one.
    if (box->defaultButton()) defaults.push_back(box->defaultButton()->text());
    box->done(0);
  });
  closer.start(10);

  notifier.Message(kMarkup);
  notifier.Question(kMarkup, kAppCaption, Notifier::Answer::No);
  notifier.Choose(kMarkup, kAppCaption, {"Yes", "No"}, 1, 1);

  ASSERT_EQ(formats.size(), 3u);
  EXPECT_EQ(defaults, (QStringList{"&No", "No"}));
  for (std::size_t i = 0; i < formats.size(); ++i) {
    EXPECT_EQ(formats[i], Qt::PlainText) << i;
    EXPECT_EQ(texts[i].toStdString(), kMarkup) << i;
  }
}

}  // namespace
}  // namespace zepra
