// Revise (calibration) page: read and restore only, with the phase resistance readouts.
#pragma once

#include "pages/ParamPage.h"

namespace zepra {

class RevisePage : public ParamPage {
  Q_OBJECT
 public:
  explicit RevisePage(AppContext& ctx, QWidget* parent = nullptr);
  void OnUserMessage(int message) override;

 protected:
  void RefreshValid() override;
  // The group has no write command: "Factore Update Only" stays inert.
  void OnUpdateClicked() override {}
  void changeEvent(QEvent* event) override;

 private:
  // The window's colour behind the read-only fields, so they do not invite typing.
  void GreyFields();
};

}  // namespace zepra
