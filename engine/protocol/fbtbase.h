#pragma once
// The window side of a boot-loader protocol object: it is a child of the owner's window.

#include "engine/protocol/basecallback.h"
#include "engine/protocol/export.h"

class TOLVANE_API CFbtBase : public CBaseCallback {
public:
    // Stores parent as the object's parent window; 0.
    int SetParent(void* parent);
    void* GetParent() const { return parent_; }
    // The owner destroys the window before it deletes the object; nothing else to release here.
    int DestroyWindow();

private:
    void* parent_ = nullptr;
};
