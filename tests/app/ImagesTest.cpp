#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "app/Images.h"

namespace zepra {
namespace {

// Share of pixels in which two images of one size differ noticeably.
double Differing(const QImage& a, const QImage& b) {
  int differ = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) +
              std::abs(p.alpha() - q.alpha()) > 48)
        ++differ;
    }
  return double(differ) / (a.width() * a.height());
}

// A picture for a 2x screen has twice the pixels each way, says so, and was
// drawn at that size: it is not the 1x picture blown up, plain or smoothed.
void ExpectDrawnAtTwice(const QPixmap& twice, const QPixmap& once, QSize logical) {
  EXPECT_DOUBLE_EQ(twice.devicePixelRatio(), 2.0);
  EXPECT_EQ(twice.size(), logical * 2);
  EXPECT_EQ(once.size(), logical);
  const QImage sharp = twice.toImage().convertToFormat(QImage::Format_ARGB32);
  for (Qt::TransformationMode mode : {Qt::FastTransformation, Qt::SmoothTransformation}) {
    const QImage blown = once.toImage().convertToFormat(QImage::Format_ARGB32).scaled(sharp.size(), Qt::IgnoreAspectRatio, mode);
    EXPECT_GT(Differing(sharp, blown), 0.01) << "mode " << mode;
  }
}

TEST(ImagesTest, ToolbarImagesAndLampsAreDrawnAtTheScreensPixelRatio) {
  for (ToolbarPicture picture : {ToolbarPicture::Monitor, ToolbarPicture::Setup, ToolbarPicture::Test,
                                 ToolbarPicture::Table, ToolbarPicture::Chart, ToolbarPicture::Help,
                                 ToolbarPicture::Exit}) {
    SCOPED_TRACE(int(picture));
    // What the toolbar asks of the icon on a 2x screen.
    const QIcon icon = ToolbarIcon(picture, "Record Table");
    ExpectDrawnAtTwice(icon.pixmap(QSize(50, 48), 2.0), icon.pixmap(QSize(50, 48), 1.0), QSize(50, 48));
    // At 1.5 it has a picture of its own too, not the 2x one shrunk.
    const QPixmap oneAndHalf = icon.pixmap(QSize(50, 48), 1.5);
    EXPECT_EQ(oneAndHalf.size(), QSize(75, 72));
  }
  for (bool up : {false, true}) {
    SCOPED_TRACE(up ? "lamp up" : "lamp down");
    ExpectDrawnAtTwice(LinkLamp(up, 2.0), LinkLamp(up, 1.0), QSize(14, 14));
  }
}

}  // namespace
}  // namespace zepra
