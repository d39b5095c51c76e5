// The program's screens, each one procedure, and the cycle that leads from
// the title through the entries to printing or a plain finish.
#pragma once

#include "console/console.h"

namespace talvorin {

enum class NextScreen { EntryForm, AskAnother, AskPrint, PrintLog, EndWithoutPrint, EndRun };

NextScreen ShowTitle(Console& console);
NextScreen EntryForm(Console& console);
NextScreen AskAnother(Console& console);
NextScreen AskPrint(Console& console);
NextScreen PrintLog(Console& console);
NextScreen EndWithoutPrint(Console& console);

// From the title to the normal end; a fatal end or a break leaves by exception.
void RunIntake(Console& console);

}  // namespace talvorin
