// Conversions between the narrow paths the updater and the platform layer
// use (system code page on Windows, raw bytes elsewhere) and
// std::filesystem paths.
#pragma once
#include <filesystem>
#include <string>

namespace spltool {

std::filesystem::path PathFromNarrow(const std::string& narrow);
// False when the path holds characters the narrow code page cannot carry.
bool NarrowFromPath(const std::filesystem::path& path, std::string* narrow);

}  // namespace spltool
