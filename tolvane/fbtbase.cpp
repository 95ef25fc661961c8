/*
 * Holds a parent pointer that SetParent stores and DestroyWindow clears; both calls return 0.
 */
#include "engine/protocol/fbtbase.h"

int CFbtBase::SetParent(void* parent) {
    parent_ = parent;
    return 0;
}

int CFbtBase::DestroyWindow() {
    parent_ = nullptr;
    return 0;
}
