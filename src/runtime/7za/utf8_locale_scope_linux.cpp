/*
 * Switches the calling thread to a copy of its current locale with LC_CTYPE set to C.UTF-8, and
 * restores the previous locale in the destructor.
 */
#include "runtime/7za/utf8_locale_scope.h"

#include <locale.h>

Utf8LocaleScope::Utf8LocaleScope()
{
    const locale_t base = duplocale(uselocale(locale_t(0)));
    if (base == locale_t(0))
        return;
    // On success newlocale takes over base, so base is freed only when it fails.
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", base);
    if (utf8 == locale_t(0)) {
        freelocale(base);
        return;
    }
    m_utf8 = utf8;
    m_previous = uselocale(utf8);
}

Utf8LocaleScope::~Utf8LocaleScope()
{
    if (m_utf8 == nullptr)
        return;
    uselocale(static_cast<locale_t>(m_previous));
    freelocale(static_cast<locale_t>(m_utf8));
}
