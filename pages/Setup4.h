// Revise (calibration) page: read and restore only, with the phase resistance readouts.
#pragma once

#include "pages/ParamPage.h"

namespace zepra {

class CSetup4 : public CParamPage {
  Q_OBJECT
 public:
  explicit CSetup4(AppContext& ctx, QWidget* parent = nullptr);
  void OnUserMessage(int message) override;

 protected:
  void RefreshValid() override;
  // The group has no write command: "Factore Update Only" stays inert.
  void OnUpdateClicked() override {}
};

}  // namespace zepra
