// Fuzzes the sign-in form through the office itself: any body posted to
// /login is read (or refused) without a fault, never signs anyone in who has
// no account, and is answered by a page with the strict headers' body only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "access/accounts.h"
#include "access/audit_file.h"
#include "http/url_parts.h"
#include "office_app.h"
#include "search/record_source.h"
#include "sources/log_source.h"
#include "testbed/temp_dir.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace talvorin;
    static testing::TempDir folder;
    static const std::string users = [] {
        std::string error;
        WriteAccounts(folder.File("users"), {}, error);  // no accounts: nobody may sign in
        testing::WriteFile(folder.File("TALVORIN.DAT"), "");
        return folder.File("users");
    }();
    static LogSource source({folder.File("TALVORIN.DAT")}, "fuzz");
    static AuditFile audit;
    static const bool opened = [] {
        std::string error;
        return source.Load(error) && audit.Open(folder.File("audit.jsonl"), error);
    }();
    static OfficeApp app(source, audit, OfficeSettings{true, users, ""});
    if (!opened) __builtin_trap();

    HttpRequest request;
    request.method = "POST";
    request.target = "/login";
    request.body.assign(reinterpret_cast<const char*>(data), size);
    request.client = "127.0.0.1";
    const HttpResponse response = app.Handle(request);
    for (const auto& [name, value] : response.headers)
        if (name == "Set-Cookie") __builtin_trap();
    if (response.status != 400 && response.status != 403 && response.status != 503) __builtin_trap();
    QueryParams form;
    (void)ReadQuery(request.body, form);
    return 0;
}
