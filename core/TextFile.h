// Whole files replaced in one step: written to a temporary file and renamed over the old one.
#pragma once

#include <filesystem>
#include <string_view>

namespace zepra {

// 0 when the file was replaced, else the errno or kNotRegular that stopped it
// (ErrorText gives it in words); the old file then stays as it was and no
// temporary file is left. The temporary has a name of its own, created
// exclusively in the target's folder, so a file someone else put there is
// never written into. The new file keeps the permissions of the one it
// replaces. The data reaches the disk before the rename, so a crash leaves
// either the old file or the new one, whole.
int ReplaceFile(const std::filesystem::path& path, std::string_view data);

}  // namespace zepra
