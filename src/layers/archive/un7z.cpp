#include "un7z.h"

#include "layers/os/shared_library.h"

#include <runtime/7za/seven_za_abi.h>

#include <QDir>

#include <memory>
#include <stdexcept>
#include <string>

namespace
{

const QString kLibraryName = QStringLiteral("7za.dll");

struct ReaderRelease {
    void operator()(SevenZaReader *reader) const { reader->release(reader); }
};
using ReaderPointer = std::unique_ptr<SevenZaReader, ReaderRelease>;

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

void check(const char *error)
{
    if (error != nullptr)
        throw std::runtime_error(error);
}

QString withSeparator(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator())
               ? folder
               : folder + QDir::separator();
}

} // namespace

void un7z(const QString &programFolder, const QString &name)
{
    const QString folder = withSeparator(programFolder);
    // Declared before the reader so that the reader is released while its code is still loaded.
    const SharedLibrary library(folder + kLibraryName);
    if (!library.isLoaded())
        fail(QStringLiteral("Error loading library %1").arg(kLibraryName));
    const auto createObject = reinterpret_cast<SevenZaCreateObject>(library.symbol("CreateObject"));
    if (createObject == nullptr)
        fail(QStringLiteral("%1 is not a 7z library").arg(kLibraryName));

    const SevenZaGuid sevenZip = SEVEN_ZA_CLASS_7Z;
    const SevenZaGuid inArchive = SEVEN_ZA_INTERFACE_IN_ARCHIVE;
    void *object = nullptr;
    const int32_t code = createObject(&sevenZip, &inArchive, &object);
    if (code != SEVEN_ZA_OK || object == nullptr)
        fail(QStringLiteral("%1 cannot create a 7z reader (error %2)").arg(kLibraryName).arg(code));
    // A reader smaller than ours cannot be trusted even to release itself.
    if (static_cast<SevenZaReader *>(object)->size < sizeof(SevenZaReader))
        fail(QStringLiteral("%1 is not a 7z library").arg(kLibraryName));
    const ReaderPointer reader(static_cast<SevenZaReader *>(object));

    check(reader->open(reader.get(), QDir::toNativeSeparators(folder + name + ".7z").toUtf8().constData()));
    check(reader->extractAll(reader.get(), QDir::toNativeSeparators(folder + name).toUtf8().constData()));
}
