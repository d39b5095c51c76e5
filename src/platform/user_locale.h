// The user's locale, as the environment names it.
#pragma once

namespace talvorin {

// Whether the user's locale (LC_ALL / LC_CTYPE / LANG) names UTF-8. The
// process's own locale is left as it was.
bool LocaleIsUtf8();

}  // namespace talvorin
