/*
 * Registers Qt font substitutions so that "宋体" falls back to SimSun and three other Song-style
 * families, and SimSun falls back to those three.
 */
#include "pavlune/printing/receipt_fonts.h"

#include <QFont>
#include <QStringList>

namespace receipt
{

void registerReceiptFonts()
{
    const QStringList song = {QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"),
                              QStringLiteral("AR PL UMing TW"), QStringLiteral("Noto Serif CJK SC")};
    QFont::insertSubstitutions(QStringLiteral("宋体"), song);
    QFont::insertSubstitutions(QStringLiteral("SimSun"), song.mid(1));
}

} // namespace receipt
