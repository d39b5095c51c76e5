// talvorin-log-workbook: talvorin-log export --format xlsx, in a program of
// its own that alone loads the workbook writer; talvorin-log runs it.
#include "commands.h"
#include "helper_programs.h"

int main(int argc, char** argv)
{
    return talvorin::RunAsHelper(talvorin::Helper::Workbook, argc, argv, talvorin::RunWorkbookExport);
}
