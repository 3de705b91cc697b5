// A second controller model that exists only for the tests: another product id and one more Motor field.
#pragma once

#include "model/ControllerModel.h"

namespace zepra::test {

constexpr std::uint16_t kSecondProductId = 0x0040;

// The standard description with a regenerative current limit after the degrees.
const ControllerModel& SecondModel();

}  // namespace zepra::test
