// Controller parameter page.
#pragma once

#include "pages/ParamPage.h"

namespace zepra {

// Parameter page of the controller group, which builds its rows through ParamPage.
class ControllerPage : public ParamPage {
  Q_OBJECT
 public:
  explicit ControllerPage(AppContext& ctx, QWidget* parent = nullptr);
  // Only UM_CONTROLLER_READ has an effect.
  void OnUserMessage(int message) override;

 protected:
};

}  // namespace zepra
