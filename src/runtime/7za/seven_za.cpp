/*
 * Exported factory for the archive reader. It checks the class and interface GUIDs against the
 * single pair it serves, and only then creates a reader and hands it out through object.
 */
#include "abi/seven_za_abi.h"
#include "runtime/7za/archive_reader.h"

#include <library_export.h>

#include <cstring>

namespace
{

bool sameGuid(const SevenZaGuid &a, const SevenZaGuid &b)
{
    // data4 is an array, so it is compared byte by byte; the other fields are compared by value.
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

} // namespace

extern "C" LIBRARY_EXPORT int32_t CreateObject(const SevenZaGuid *classId, const SevenZaGuid *interfaceId,
                                               void **object)
{
    // Only a null output pointer returns without being written. Every later failure leaves the
    // caller holding a null pointer.
    if (object == nullptr)
        return SEVEN_ZA_INVALID_ARGUMENT;
    *object = nullptr;
    if (classId == nullptr || interfaceId == nullptr)
        return SEVEN_ZA_INVALID_ARGUMENT;
    static const SevenZaGuid sevenZip = SEVEN_ZA_CLASS_7Z;
    static const SevenZaGuid inArchive = SEVEN_ZA_INTERFACE_IN_ARCHIVE;
    if (!sameGuid(*classId, sevenZip))
        return SEVEN_ZA_UNKNOWN_CLASS;
    if (!sameGuid(*interfaceId, inArchive))
        return SEVEN_ZA_UNKNOWN_INTERFACE;
    SevenZaReader *reader = ArchiveReader::create();
    if (reader == nullptr)
        return SEVEN_ZA_OUT_OF_MEMORY;
    *object = reader;
    return SEVEN_ZA_OK;
}
