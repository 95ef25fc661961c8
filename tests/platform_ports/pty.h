#pragma once
// A pseudo-terminal pair for the port tests: the test holds the master, the code under test opens
// the slave by its path.

#include <string>

namespace porttest {

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& slavePath() const { return slave_; }
    // Writes all of text to the master.
    bool Send(const std::string& text);
    // Reads from the master until want bytes arrived or timeoutMs passed.
    std::string Receive(size_t want, int timeoutMs);
    void CloseMaster();

private:
    int master_ = -1;
    std::string slave_;
};

}  // namespace porttest
