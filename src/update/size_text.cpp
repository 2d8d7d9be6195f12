#include "update/size_text.h"

QString SizeText(std::int32_t bytes)
{
    // Kilobytes rounded to nearest, an exact half to the even neighbour; integer arithmetic
    // keeps negative counts exact too.
    const std::int64_t b = bytes;
    std::int64_t kb = b >= 0 ? b / 1024 : -((-b + 1023) / 1024);
    const std::int64_t rest = b - kb * 1024;
    if (rest > 512 || (rest == 512 && kb % 2 != 0))
        ++kb;
    if (kb <= 1000)
        return QString::asprintf("%lld KB", static_cast<long long>(kb));
    return QString::asprintf("%.2f MB", static_cast<double>(kb) / 1024.0);
}
