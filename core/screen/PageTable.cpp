/*
 * Keeps every tab page's facts in one constant table and answers lookups by index or by parameter
 * group. Two compile-time checks hold the table to exactly PageCount rows, each sitting at the
 * position of its own index. PageAt can therefore read a row straight from the array, and
 * PageOfGroup scans it in tab order.
 */
#include "core/screen/PageTable.h"

#include <string_view>

namespace zepra {
namespace {

using K = PageKind;
using P = PollMode;

constexpr PageInfo kPages[] = {
    {MonitorPageIndex, "Monitor", K::Dashboard, 136, nullptr, 0, P::Monitor, true},
    {ControllerPageIndex, "Controller", K::Controller, 137, "controller", UM_CONTROLLER_READ, P::Idle, true},
    {MotorPageIndex, "Motor", K::Motor, 141, "motor", UM_MOTOR_READ, P::Idle, true},
    {AcceleratorPageIndex, "Accelerator", K::Accelerator, 142, "accelerator", UM_ACCELERATOR_READ, P::Idle, true},
    {RevisePageIndex, "Revise", K::Revise, 152, "revise", UM_REVISE_READ, P::Idle, true},
    {BatteryPageIndex, "Battery", K::Battery, 159, "battery", UM_BATTERY_READ, P::Idle, true},
    {StartPageIndex, "Start", K::Start, 160, "start", UM_START_READ, P::Idle, true},
    {VehiclePageIndex, "Vehicle", K::Vehicle, 153, nullptr, 0, P::Idle, false},
    {TestPageIndex, "Test", K::Test, 161, nullptr, 0, P::Test, false},
    {TablePageIndex, "Table", K::Table, 145, nullptr, 0, P::Idle, false},
    {ChartPageIndex, "Chart", K::Chart, 147, nullptr, 0, P::Idle, false},
    {HelpPageIndex, "Help", K::Help, 139, nullptr, 0, P::Idle, false},
    {BackupPageIndex, "Backup", K::Backup, 0, nullptr, 0, P::Idle, false},
    {LogsPageIndex, "Logs", K::Logs, 0, nullptr, 0, P::Idle, false},
};
static_assert(std::size(kPages) == PageCount);

// Evaluated by the static_assert below: a row out of place, say Motor written before Controller,
// fails the build instead of sending one tab's reads to another page.
constexpr bool InIndexOrder() {
  for (int i = 0; i < PageCount; ++i)
    if (kPages[i].index != i) return false;
  return true;
}
static_assert(InIndexOrder(), "a row's index is its place in the table");

// Returned for any index outside the table: index -1, empty title, no group, no read message and
// idle polling, so callers never need a null check.
constexpr PageInfo kNoPage{-1, "", K::Dashboard, 0, nullptr, 0, P::Idle, false};

}  // namespace

std::span<const PageInfo> Pages() { return kPages; }

const PageInfo& PageAt(int index) { return index >= 0 && index < PageCount ? kPages[index] : kNoPage; }

const PageInfo* PageOfGroup(const ParamGroup& group) {
  // Rows without a group are skipped; the first row whose key equals the group's key wins,
  // compared by text rather than by pointer, so a group from any model matches.
  for (const PageInfo& p : kPages)
    if (p.groupKey && std::string_view(p.groupKey) == group.key) return &p;
  return nullptr;
}

}  // namespace zepra
