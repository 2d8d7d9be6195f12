// Any bytes as an update list body: test the marker, read the entries and make their records, as
// the updater does before its window opens. Deep or huge documents must read as no list.
#include "update/update_list.h"

#include <QString>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString body =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (!update_list::hasStatusMarker(body))
        return 0;
    const auto entries = update_list::parseEntries(body);
    if (!entries)
        return 0;
    int kept = 0;
    for (const update_list::Entry &entry : *entries) {
        if (update_list::keepEntry(entry, {kept % 2 == 0, QStringLiteral("1.0.0.5")}))
            update_list::makeRecord(entry, kept++);
    }
    return 0;
}
