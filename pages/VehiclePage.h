// Vehicle page: wheel diameter, gear ratio and direction sense, kept by the program itself.
#pragma once

#include "pages/PageWindow.h"

class QButtonGroup;
class QLineEdit;

namespace zepra {

class SpinControl;

class VehiclePage : public PageWindow {
  Q_OBJECT
 public:
  explicit VehiclePage(AppContext& ctx, QWidget* parent = nullptr);

  // Rewrites the edits, spins and radio buttons from the stored settings.
  void Refresh();
  void RequestRefresh();
  void SpinStep(int spinId, int position);
  // "Update": stores the typed diameter and ratio, or refuses them.
  void Update();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLineEdit* diameter_ = nullptr;
  QLineEdit* ratio_ = nullptr;
  SpinControl* diameterSpin_ = nullptr;
  SpinControl* ratioSpin_ = nullptr;
  QButtonGroup* direction_ = nullptr;
  bool refreshPending_ = false;
};

}  // namespace zepra
