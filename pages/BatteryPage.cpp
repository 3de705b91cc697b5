/*
 * Battery parameter page: it lays out two parameter rows at fixed places on the page and reads
 * them again when it receives the battery read message.
 */
#include "pages/BatteryPage.h"

namespace zepra {

BatteryPage::BatteryPage(AppContext& ctx, QWidget* parent)
    : ParamPage(ctx, PageGroup(ctx, BatteryPageIndex), parent) {
  const RowPlace places[] = {
      {1053, DuRect(99, 77, 111, 11), DuRect(212, 73, 53, 19), DuRect(268, 73, 49, 19)},
      {1027, DuRect(107, 135, 103, 11), DuRect(212, 131, 53, 19), DuRect(268, 131, 49, 19)},
  };
  BuildPage(places);
}

void BatteryPage::OnUserMessage(int message) {
  // Every other message is ignored.
  if (message == UM_BATTERY_READ) Read();
}

}  // namespace zepra
