#include <gtest/gtest.h>

#include "core/screen/ShownText.h"

namespace zepra {
namespace {

TEST(ShownText, EscapesWhatATerminalWouldObeyAndKeepsTheRest) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Battery 72.5 V", "Battery 72.5 V"},
      {"<b><font color=red>OK</font></b>",
       "<b><font color=red>OK</font></b>"},  // markup is the box's concern
      {"\x1b]0;PWNED\x07\x1b[2J", "\\x1b]0;PWNED\\x07\\x1b[2J"},
      {std::string("a\0b\r\n\x7f", 6), "a\\x00b\\x0d\\x0a\\x7f"},
      {"C:\\x1b", "C:\\\\x1b"},  // a real backslash cannot pose as an escape
      {"\xc2\x9b"
       "2J",
       "\\u009b2J"},  // the one-byte CSI, UTF-8 encoded
      {"abc\xe2\x80\xae"
       "fdp.exe",
       "abc\\u202efdp.exe"},                // right-to-left override
      {"\xff\xc3", "\\xff\\xc3"},           // not UTF-8 at all, or cut short
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate half
      {"Temp\xc3\xa9rature \xe2\x84\x83", "Temp\xc3\xa9rature \xe2\x84\x83"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownText(c.in), c.out) << c.in;
}

TEST(ShownText, ShortensOnWholeCharactersAndEscapes) {
  const std::string ellipsis = "\u2026";
  EXPECT_EQ(ShownText(std::string(80, 'k')), std::string(80, 'k'));
  EXPECT_EQ(ShownText(std::string(1000000, 'k')), std::string(79, 'k') + ellipsis);

  std::string accents, expected;
  for (int i = 0; i < 100; ++i) accents += "\xc3\xa9";
  for (int i = 0; i < 79; ++i) expected += "\xc3\xa9";
  EXPECT_EQ(ShownText(accents), expected + ellipsis);

  // An escape that would cross the limit goes whole.
  EXPECT_EQ(ShownText(std::string(77, 'a') + "\x1b" + "b"), std::string(77, 'a') + ellipsis);
  EXPECT_EQ(ShownText("abcdef", 4), "abc" + ellipsis);
}

}  // namespace
}  // namespace zepra
