#pragma once
// A trace file written line by line: each write opens the file for appending, writes the text as
// it stands (callers give their own line ends) and closes it again.

#include <string>

#include "basalt/export.h"

class BASALT_API CShdTrace {
public:
    // Longest line WriteLine formats; longer lines are cut.
    static constexpr size_t kLineMax = 1023;
    // The file of a trace given no name, in the program folder.
    static constexpr const char* kDefaultName = "trace.log";

    CShdTrace();
    ~CShdTrace();
    CShdTrace(const CShdTrace&) = delete;
    CShdTrace& operator=(const CShdTrace&) = delete;

    // name in the folder that folderWord names: "error" the program folder's "error", "temp" its
    // "temp"; any other word the program folder itself.
    void SetFileNameEx(const std::string& name, const std::string& folderWord);
    // A nonzero enable turns writing on (the default) and opens the file once for appending,
    // creating it and its folder; 0 turns writing off. True when the file could be opened.
    bool OnStartup(int enable, int reserved);

    // Appends text; false when writing is off or the file cannot be written.
    bool LOG_DP(const std::string& text);
    bool WriteLine(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The full path of the file (folders resolve when asked, so a moved program folder is followed).
    std::string GetFilePath() const;

private:
    bool Append(const char* data, size_t size) const;

    std::string name_;
    std::string folderWord_;
    bool enabled_ = true;
};
