#pragma once
// The image library's settings of misc.ini that the partition loaders read.

// [FILE_LOAD] "ignore_file_info" (default 1): 0 makes file-info failures fail the load.
bool IgnoreFileInfo();
