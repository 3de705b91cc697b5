// Whole text files replaced in one step: written to a temporary file and renamed over the old one.
#pragma once

#include <filesystem>
#include <string_view>

namespace zepra {

// False when the text could not be written; the old file then stays as it was.
bool ReplaceFile(const std::filesystem::path& path, std::string_view text);

}  // namespace zepra
