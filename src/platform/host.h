// The machine's own name, as the system has it.
#pragma once

#include <string>

namespace talvorin {

// 0 and the name, or the errno of the refusal.
int HostName(std::string& name);

}  // namespace talvorin
