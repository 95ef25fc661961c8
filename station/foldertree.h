#pragma once
// Folder trees of the station's working files: emptied and removed without following links.

#include <string>

#include "station/corvelexport.h"

namespace corvel {

// Removes everything in folder but the entries whose names begin with "." (a folder's contents
// first), then the folder itself: 1 when the listing ran to its end, 0 when it could not be
// opened. A link is removed as a link; its target is never touched.
CORVEL_API int DeleteFolderContents(const std::string& folder);
// DeleteFolderContents, then the folder once more: 0 when the listing failed, else 1.
CORVEL_API int DeleteFolderTree(const std::string& folder);
// The folder deleted and created again, empty (its last level only).
CORVEL_API void ResetFolder(const std::string& folder);

}  // namespace corvel
