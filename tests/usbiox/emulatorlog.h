#pragma once
// The emulated bridge's call log and rule-violation list as lines, for tests.

#include <string>
#include <vector>

namespace emutest {

std::vector<std::string> CallLog();
std::vector<std::string> Violations();

}  // namespace emutest
