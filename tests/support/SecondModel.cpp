/*
 * Builds a second controller model for the tests from the standard description, copying every
 * group, appending one Word field to the motor group and replacing the name and product id.
 * SecondModel constructs it once, on its first call, and returns that same instance afterwards.
 */
#include "tests/support/SecondModel.h"

#include <vector>

namespace zepra::test {
namespace {

// Runs only once, from SecondModel's static; a second call would append every group again to the
// static list.
ModelDescription MakeDescription() {
  static std::vector<ParamRow> motor;
  static std::vector<ModelDescription::Group> groups;
  const ModelDescription& standard = StandardModelDescription();
  for (ModelDescription::Group g : standard.groups) {
    if (std::string_view(g.key) == "motor") {
      motor.assign(g.fields.begin(), g.fields.end());
      // The new field goes after all the standard motor fields.
      motor.push_back({"regen_current_limit", FieldRole::Value, 14, FieldWidth::Word, 10, 1, Decoding::FloatDivision,
                       10, 0, 32000, 1070, 1071, "Regen current limit(A)", "A", 800, -1,
                       "Largest current the motor may send back to the battery."});
      g.fields = motor;
    }
    groups.push_back(g);
  }
  ModelDescription description = standard;
  description.name = "ZEPRA traction controller, second model";
  description.productId = kSecondProductId;
  description.groups = groups;
  return description;
}

}  // namespace

const ControllerModel& SecondModel() {
  static const ControllerModel model(MakeDescription());
  return model;
}

}  // namespace zepra::test
