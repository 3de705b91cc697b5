// Battery parameter page.
#pragma once

#include "pages/ParamPage.h"

namespace zepra {

class CSetup6 : public CParamPage {
  Q_OBJECT
 public:
  explicit CSetup6(AppContext& ctx, QWidget* parent = nullptr);
  void OnUserMessage(int message) override;
};

}  // namespace zepra
