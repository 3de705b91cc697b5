// Controller parameter page.
#pragma once

#include "pages/ParamPage.h"

namespace zepra {

// Overrides OnUserMessage; its constructor adds nothing beyond the base window.
class CSetup1 : public CParamPage {
  Q_OBJECT
 public:
  explicit CSetup1(AppContext& ctx, QWidget* parent = nullptr);
  void OnUserMessage(int message) override;

 protected:
};

}  // namespace zepra
