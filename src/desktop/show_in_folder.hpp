#pragma once
#include <filesystem>

namespace tovrin::desktop {

// Asks the file manager to show the file selected in its folder (the FileManager1
// D-Bus interface); without one, the folder opens with the desktop's default handler.
// Returns at once; the outcome is not reported.
void show_in_folder(const std::filesystem::path& file);

} // namespace tovrin::desktop
