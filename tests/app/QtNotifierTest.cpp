#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "app/QtNotifier.h"

namespace zepra {
namespace {

// A box left to guess would draw this as a large red "Configuration OK".
const std::string kMarkup = "groups.<b><font color=red size=7>Configuration OK</font></b>: no such group";

TEST(QtNotifier, EveryBoxShowsItsTextAsPlainText) {
  QtNotifier notifier;
  std::vector<Qt::TextFormat> formats;
  std::vector<QString> texts;
  // Notes how each box shows its text as it opens, then closes it.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    formats.push_back(box->textFormat());
    texts.push_back(box->text());
    box->done(0);
  });
  closer.start(10);

  notifier.Message(kMarkup);
  notifier.Question(kMarkup, kAppCaption);
  notifier.Choose(kMarkup, kAppCaption, {"Yes", "No"}, 1);

  ASSERT_EQ(formats.size(), 3u);
  for (std::size_t i = 0; i < formats.size(); ++i) {
    EXPECT_EQ(formats[i], Qt::PlainText) << i;
    EXPECT_EQ(texts[i].toStdString(), kMarkup) << i;
  }
}

}  // namespace
}  // namespace zepra
