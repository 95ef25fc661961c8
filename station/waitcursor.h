#pragma once
// The wait cursor for the length of a scope; only on the UI thread (Qt's cursor calls belong to
// it), elsewhere nothing.

#include "station/corvelexport.h"

namespace corvel {

class CORVEL_API WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_shown;
};

}  // namespace corvel
