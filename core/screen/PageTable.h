// The tab pages in one table: where each sits, its tab text, what it is, its
// parameter group, what it reads when shown and what the link thread does meanwhile.
#pragma once

#include <span>

#include "core/params/ParamTables.h"
#include "core/screen/UserMessages.h"
#include "core/session/LinkThread.h"

namespace zepra {

// Tab indices: the rows of the table, in the order the tabs are shown.
enum PageIndex : int {
  MonitorPageIndex = 0, ControllerPageIndex, MotorPageIndex, AcceleratorPageIndex,
  RevisePageIndex, BatteryPageIndex, StartPageIndex, VehiclePageIndex,
  TestPageIndex, TablePageIndex, ChartPageIndex, HelpPageIndex, BackupPageIndex,
  LogsPageIndex, PageCount
};

// What a page is; the window builds the widget class of each kind.
enum class PageKind { Dashboard, Controller, Motor, Accelerator, Revise, Battery, Start, Vehicle,
                      Test, Table, Chart, Help, Backup, Logs };

struct PageInfo {
  int index;
  const char* title;             // the tab's text
  PageKind kind;
  int dialogId;                  // the page's dialog resource id; 0: none
  const char* groupKey;          // the model's group it shows; nullptr: none
  int readMessage;               // sent when its tab is selected; 0: none
  PollMode poll;                 // the link thread's work while the page is shown
  bool messaged;                 // the window sends it user messages (reads, dashboard refresh)

  const ParamGroup* Group(const ControllerModel& model = StandardModel()) const {
    return groupKey ? model.Group(groupKey) : nullptr;
  }
};

std::span<const PageInfo> Pages();
// Row `index`; past the table, a page with no title, group or read that leaves the link idle.
const PageInfo& PageAt(int index);
// The page that shows `group` (of any model); nullptr for none.
const PageInfo* PageOfGroup(const ParamGroup& group);

}  // namespace zepra
