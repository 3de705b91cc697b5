// Motor parameter page.
#pragma once

#include "pages/ParamPage.h"

namespace zepra {

class MotorPage : public ParamPage {
  Q_OBJECT
 public:
  explicit MotorPage(AppContext& ctx, QWidget* parent = nullptr);
  void OnUserMessage(int message) override;
  int MotorType() const { return motorType_; }

 protected:
  void DecodeOptions(std::span<const std::uint8_t> info, bool fromRead) override;
  void EncodeOptions(std::span<std::uint8_t> info) override;

 private:
  int motorType_ = 1;  // codes without a button are kept and written back
  QButtonGroup* typeGroup_ = nullptr;
};

}  // namespace zepra
