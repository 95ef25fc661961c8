/*
 * Appends text to a trace file whose path is rebuilt on every write from the program folder, an
 * optional "error" or "temp" folder and the name. enabled_ gates each write, and WriteLine formats
 * printf-style text before appending it.
 */
#include "basalt/shdtrace.h"

#include <cstdarg>

#include "platform/fileutil.h"
#include "platform/pathutil.h"
#include "platform/programdir.h"
#include "platform/textformat.h"

CShdTrace::CShdTrace() = default;
CShdTrace::~CShdTrace() = default;

void CShdTrace::SetFileNameEx(const std::string& name, const std::string& folderWord) {
    name_ = name;
    folderWord_ = folderWord;
}

std::string CShdTrace::GetFilePath() const {
    std::string folder = plat::ProgramDir();
    if (folderWord_ == "error" || folderWord_ == "temp") folder = plat::JoinPath(folder, folderWord_);
    return plat::JoinPath(folder, name_.empty() ? kDefaultName : name_);
}

bool CShdTrace::Append(const char* data, size_t size) const {
    std::string path = GetFilePath();
    if (!plat::MakeParentDirs(path)) return false;
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return false;
    bool written = std::fwrite(data, 1, size, file) == size;
    // fclose runs even after a short fwrite, so the file is closed on both paths; both calls must
    // succeed.
    return std::fclose(file) == 0 && written;
}

bool CShdTrace::OnStartup(int enable, int /*reserved*/) {
    enabled_ = enable != 0;
    // Appending zero bytes creates the file without writing to it, so startup shows whether
    // tracing can work.
    return enabled_ && Append("", 0);
}

bool CShdTrace::LOG_DP(const std::string& text) { return enabled_ && Append(text.data(), text.size()); }

bool CShdTrace::WriteLine(const char* format, ...) {
    if (!enabled_ || format == nullptr) return false;
    va_list args;
    va_start(args, format);
    std::string line = plat::VFormat(kLineMax, format, args);
    va_end(args);
    return Append(line.data(), line.size());
}
