// Which message a refusal of the system gives while a command is run, by the
// step that was refused and the system's error code.
#pragma once

#include <cstdint>

#include "common/failure.h"

namespace talvorin {

enum class CommandStep : uint8_t {
    Start,  // starting the command interpreter (what the command itself does is its own business)
};

Message CommandErrorMessage(CommandStep step, int error);

}  // namespace talvorin
