// Battery parameter page.
#pragma once

#include "pages/ParamPage.h"

namespace zepra {

// Parameter page of the battery group, which builds its rows through ParamPage.
class BatteryPage : public ParamPage {
  Q_OBJECT
 public:
  explicit BatteryPage(AppContext& ctx, QWidget* parent = nullptr);
  // Only UM_BATTERY_READ has an effect.
  void OnUserMessage(int message) override;
};

}  // namespace zepra
