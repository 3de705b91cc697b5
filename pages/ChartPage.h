// Chart of the last loaded recording.
#pragma once

#include <QRect>
#include <QString>

#include <optional>
#include <string>

#include "pages/PageWindow.h"

class QPainter;

namespace zepra {

class ChartPage : public PageWindow {
  Q_OBJECT
 public:
  explicit ChartPage(AppContext& ctx, QWidget* parent = nullptr);

  // Draws the four frames from ChartHistory at their places on the page.
  void DrawChart(QPainter& painter) const;

  // Frames of the page, in page pixels. A page grown past its nominal size
  // gives the extra width and height to the plot; the scale moves right and
  // the time strip and the legend move down with it.
  QRect PlotFrame() const;   // 1004
  QRect TimeFrame() const;   // 1009
  QRect ScaleFrame() const;  // 1008
  // 1007; on a page shorter than the nominal one it moves up over the blank
  // foot of the time strip, so its second line is not cut off.
  QRect LegendFrame() const;

  // The read-out text on the legend strip, when the mouse has shown one.
  const std::optional<QString>& Readout() const { return readout_; }

  // The page as drawn, without the read-out, as a PNG file; false when it cannot be written.
  // 0, or the errno of the failed write.
  int SavePng(const QString& path) const;
  // "Save chart as PNG…": asks for the file (named after the recording),
  // saves, and tells where or why not.
  void SaveChartAs();
  // The line a saved picture carries: the recording's name and, for a dated
  // name, its date and time.
  static std::string PictureCaption(const std::string& name);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  std::optional<QString> readout_;
};

}  // namespace zepra
