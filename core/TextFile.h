// Whole files replaced in one step: written to a temporary file and renamed over the old one.
#pragma once

#include <filesystem>
#include <string_view>

namespace zepra {

// 0 when the file was replaced, else the errno or kNotRegular that stopped it;
// the old file then stays as it was. The data reaches the disk before the rename,
// so a crash leaves either the old file or the new one, whole.
int ReplaceFile(const std::filesystem::path& path, std::string_view data);

}  // namespace zepra
