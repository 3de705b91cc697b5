#include "core/screen/ShownText.h"

#include <vector>

#include "core/screen/Format.h"

namespace zepra {
namespace {

// Length of the valid UTF-8 sequence at `s[i]` and its code point; 0 when invalid.
std::size_t Utf8At(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n;
  char32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Characters that move the cursor, recolour, or reorder what follows them.
bool Invisible(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

}  // namespace

std::string ShownText(std::string_view text, std::size_t maxChars) {
  struct End {
    std::size_t bytes, chars;  // of the output after one shown character
  };
  std::string out;
  std::vector<End> ends;  // at most maxChars + 1: the loop stops past the limit
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = Utf8At(text, i, cp);
    if (n == 0) {
      out += Format("\\x%02x", static_cast<unsigned char>(text[i]));
      chars += 4;
    } else if (cp == '\\') {
      out += "\\\\";
      chars += 2;
    } else if (Invisible(cp)) {
      const std::string e = cp < 0x80 ? Format("\\x%02x", unsigned(cp)) : Format("\\u%04x", unsigned(cp));
      out += e;
      chars += e.size();
    } else {
      out.append(text.substr(i, n));
      chars += 1;
    }
    i += n ? n : 1;
    if (chars > maxChars) {
      // Cut on a whole character or escape, leaving room for the ellipsis.
      std::size_t keep = 0;
      for (const End& e : ends)
        if (e.chars + 1 <= maxChars) keep = e.bytes;
      out.resize(keep);
      return out + "\u2026";
    }
    ends.push_back({out.size(), chars});
  }
  return out;
}

}  // namespace zepra
