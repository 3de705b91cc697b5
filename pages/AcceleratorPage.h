// Accelerator parameter page.
#pragma once

#include "pages/ParamPage.h"

namespace zepra {

class AcceleratorPage : public ParamPage {
  Q_OBJECT
 public:
  explicit AcceleratorPage(AppContext& ctx, QWidget* parent = nullptr);
  void OnUserMessage(int message) override;
  int AdjustMode() const { return adjustMode_; }

 protected:
  void BeforeRead() override;
  void DecodeOptions(std::span<const std::uint8_t> info, bool fromRead) override;
  void EncodeOptions(std::span<std::uint8_t> info) override;

 private:
  void LoadPreset(int sensorId);

  int adjustMode_ = 1;  // codes without a button are kept and written back
  QButtonGroup* sensorGroup_ = nullptr;
  QButtonGroup* adjustGroup_ = nullptr;
};

}  // namespace zepra
