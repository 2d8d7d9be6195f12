#pragma once

#include <QString>
#include <cstdint>

// Byte count as shown to the user: rounded kilobytes ("%d KB") up to 1000 KB, above that the
// rounded kilobytes in megabytes with two decimals ("%.2f MB").
QString SizeText(std::int32_t bytes);
