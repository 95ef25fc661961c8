#pragma once
// A pseudo-terminal served from its master side. The slave side stays open and raw for as long as
// the object lives, so a port user may close and reopen the slave without hanging up the line.

#include <cstddef>
#include <cstdint>
#include <string>

#include "devsim/export.h"

namespace devsim {

class DEVSIM_API PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Empty text on success, else why it failed.
    std::string Open();
    void Close();
    bool IsOpen() const { return master_ >= 0; }
    // The slave's device path (/dev/pts/N).
    const std::string& SlavePath() const { return slavePath_; }
    int MasterFd() const { return master_; }

    // Waits at most timeoutMs for input: the count read, 0 on time-out, -1 when the line is gone.
    long Read(uint8_t* data, size_t size, int timeoutMs);
    // Writes every byte unless timeoutMs passes first; the count written.
    size_t Write(const uint8_t* data, size_t size, int timeoutMs);
    // Waits at most timeoutMs until the port user has read everything written to it.
    bool WaitDelivered(int timeoutMs);
    // Drops what the port user wrote and has not been read yet.
    void DropInput();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace devsim
