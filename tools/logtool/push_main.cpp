// talvorin-log-push: talvorin-log push, in a program of its own that alone
// loads the database's client library; talvorin-log runs it.
#include "commands.h"
#include "helper_programs.h"

int main(int argc, char** argv)
{
    return talvorin::RunAsHelper(talvorin::Helper::Push, argc, argv, talvorin::RunPush);
}
