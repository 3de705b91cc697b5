// Start page: start condition, control mode, auto hold and the firmware version.
#pragma once

#include "pages/ParamPage.h"

class QCheckBox;

namespace zepra {

class StartPage : public ParamPage {
  Q_OBJECT
 public:
  explicit StartPage(AppContext& ctx, QWidget* parent = nullptr);
  void OnUserMessage(int message) override;

  int StartupMode() const { return startupMode_; }
  int ControlMode() const { return controlMode_; }

 signals:
  // A read has brought the controller's firmware version (also in the context).
  void VersionRead();

 protected:
  int FieldOf(std::span<const std::uint8_t> info, const char* key) const;
  void DecodeOptions(std::span<const std::uint8_t> info, bool fromRead) override;
  void EncodeOptions(std::span<std::uint8_t> info) override;
  void RestoreFailed() override { SetDataInvalid(true); }
  void RefreshValid() override;
  void RefreshInvalid() override;
  void FocusFirstEdit() override {}
  // The version travels back in every write: never one that was not read.
  bool CanWrite() const override { return versionRead_; }

 private:
  QAbstractButton* Radio(int id) const;

  int startupMode_ = 0;  // 0 "Accelerator is zero", 1 "Neither"
  int autoHold_ = 0;
  int controlMode_ = 0;  // 0 torque, 1 power, 2 speed
  int versionMajor_ = 0;
  int versionMinor_ = 0;
  bool versionRead_ = false;
  QButtonGroup* startupGroup_ = nullptr;
  QButtonGroup* controlGroup_ = nullptr;
  QCheckBox* autoHoldBox_ = nullptr;
  QLabel* version_ = nullptr;
};

}  // namespace zepra
