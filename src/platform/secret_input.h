// A password read from standard input: from a terminal without echo, or one
// line from a pipe.
#pragma once

#include <string>

namespace talvorin {

// Whether standard input is a terminal.
bool InputIsTerminal();

// Shows `prompt` on the terminal (standard error) and reads a line without
// echo; from a pipe, reads one line and shows nothing. The line end is not
// kept. False at the end of the input before a line end, or on a failed read.
bool ReadSecretLine(const std::string& prompt, std::string& line);

}  // namespace talvorin
