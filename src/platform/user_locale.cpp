// Reading the user's locale's character set without keeping it as the process's own.
#include "platform/user_locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <string>

namespace talvorin {

bool LocaleIsUtf8()
{
    const char* current = setlocale(LC_CTYPE, nullptr);
    const std::string saved = current != nullptr ? current : "C";
    bool utf8 = false;
    if (setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = nl_langinfo(CODESET);
        utf8 = codeset != nullptr &&
               (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    }
    setlocale(LC_CTYPE, saved.c_str());
    return utf8;
}

}  // namespace talvorin
