// Keys as test failures show them.
#include "support/test_keys.h"

namespace talvorin {

void PrintTo(const Key& key, std::ostream* out)
{
    *out << "{kind " << int(key.kind) << " code " << int(key.code) << " name " << int(key.name) << " f "
         << int(key.function) << " mods " << int(key.mods) << "}";
}

}  // namespace talvorin
