// talvorin-log-push: talvorin-log push and setup, in a program of its own
// that alone loads the database's client library; talvorin-log runs it.
#include "commands.h"
#include "helper_programs.h"

int main(int argc, char** argv)
{
    using namespace talvorin;
    return RunAsHelper(Helper::Push, argc, argv,
                       [](const Request& request) { return request.command == Command::Setup ? RunSetup(request) : RunPush(request); });
}
