/*
 * Controller parameter page: it places fourteen parameter rows in a two-column grid and reads them
 * again when it receives the controller read message.
 */
#include "pages/ControllerPage.h"

namespace zepra {

ControllerPage::ControllerPage(AppContext& ctx, QWidget* parent)
    : ParamPage(ctx, PageGroup(ctx, ControllerPageIndex), parent) {
  // Two columns of seven rows inside the frame.
  const int left[] = {1002, 1021, 1027, 1008, 1004, 1023, 1006};
  const int right[] = {1010, 1012, 1041, 1042, 1043, 1044, 1025};
  std::vector<RowPlace> places;
  for (int i = 0; i < 7; ++i) {
    // Rows start at 24 and are 29 apart, so the seventh pair sits at 24 + 29 * 6 = 198.
    const int y = 24 + 29 * i;
    places.push_back(GridRow(left[i], 20, 104, 127, y));
    // The left and right entries alternate in places, so BuildPage receives the rows pair by pair.
    places.push_back(GridRow(right[i], 238, 108, 349, y));
  }
  BuildPage(places);
}

void ControllerPage::OnUserMessage(int message) {
  if (message == UM_CONTROLLER_READ) Read();
}

}  // namespace zepra
