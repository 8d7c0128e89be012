// Opens a document with the desktop's associated program.
#pragma once

#include <string>

namespace varnok {

// Starts xdg-open on the file without a shell; false when it cannot start.
bool OpenDocument(const std::string& path);

}  // namespace varnok
