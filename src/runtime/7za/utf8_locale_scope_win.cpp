#include "runtime/7za/utf8_locale_scope.h"

// Nothing to do on Windows: libarchive keeps the UTF-16 names of a 7z archive as wide text there
// and the reader asks for them as UTF-8, whatever the code page.
Utf8LocaleScope::Utf8LocaleScope() = default;

Utf8LocaleScope::~Utf8LocaleScope() = default;
