/*
 * Turns a Test function number into its name from the same X-macro list as the enum, or null for
 * other numbers.
 */
#include "tolvane/wire/testcalls.h"

namespace wire {

const char* TestCallName(uint16_t id) {
    switch (static_cast<TestCall>(id)) {
#define WIRE_TEST_NAME(name, id) \
    case TestCall::name:         \
        return #name;
        WIRE_TEST_CALLS(WIRE_TEST_NAME)
#undef WIRE_TEST_NAME
    }
    return nullptr;
}

}  // namespace wire
