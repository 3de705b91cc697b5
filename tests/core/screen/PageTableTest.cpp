// The table of pages holds together: every group has one page, named as the group calls itself, that reads it.
#include <gtest/gtest.h>

#include "core/config/ConfigSchema.h"
#include "core/screen/PageTable.h"

namespace zepra {
namespace {

TEST(PageTableTest, EveryGroupHasOnePageThatReadsItUnderItsName) {
  for (const ConfigGroup& g : ConfigGroups()) {
    int pages = 0;
    for (const PageInfo& p : Pages()) {
      if (p.Group() != &g.params) continue;
      ++pages;
      // Messages and files call the group by its tab.
      EXPECT_STREQ(p.title, g.params.name);
      EXPECT_STREQ(p.title, g.name);
      // A read the window never delivers leaves the page showing nothing.
      EXPECT_NE(p.readMessage, 0) << p.title;
      EXPECT_TRUE(p.messaged) << p.title;
    }
    EXPECT_EQ(pages, 1) << g.name;
  }
  for (const PageInfo& p : Pages()) {
    if (p.readMessage) {
      EXPECT_NE(p.Group(), nullptr) << p.title << " reads no group";
    }
  }
}

}  // namespace
}  // namespace zepra
