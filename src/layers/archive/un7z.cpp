/*
 * Unpacks a 7z archive into a folder of the program folder through an archive library loaded from
 * that same folder at run time. un7z loads the library, creates and opens the reader, clears an
 * old staging folder and has the reader extract everything into it. moveIntoPlace then lists the
 * staged items, checks every place in the target before anything moves, creates the folders and
 * renames the files one by one, holding the lastItem file back to the end. A scope guard removes
 * the staging folder on return and on every throw, and all failures are thrown as
 * std::runtime_error.
 */
#include "layers/archive/un7z.h"

#include "abi/seven_za_abi.h"
#include "layers/os/shared_library.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace
{

const QString libraryName = QStringLiteral("7za.dll");
const QString stagingSuffix = QStringLiteral(".unpacking");

struct ReaderRelease {
    // un7z wraps a reader in ReaderPointer only after its size check, so this release call is made
    // only on a reader at least as large as SevenZaReader.
    void operator()(SevenZaReader *reader) const { reader->release(reader); }
};
using ReaderPointer = std::unique_ptr<SevenZaReader, ReaderRelease>;

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// A null text means success; any other text is the reader's error message and becomes the
// exception's text.
void check(const char *error)
{
    if (error != nullptr)
        throw std::runtime_error(error);
}

QString withSeparator(const QString &folder)
{
    // Both '/' and the native separator count as an ending, so a folder given with either gets no
    // second separator.
    return folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator())
               ? folder
               : folder + QDir::separator();
}

struct StagedItem {
    QString relative; // '/'-separated
    bool folder = false;
};

// Every item below the staging folder, links not followed, each folder before its contents.
QList<StagedItem> stagedItems(const QString &staging)
{
    QList<StagedItem> items;
    // Hidden and system entries are listed too, so they are moved like any other item.
    QDirIterator it(staging, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A link to a folder is marked as not a folder, so it is moved as one item instead of
        // being recreated and entered.
        items.append({QDir(staging).relativeFilePath(info.filePath()), info.isDir() && !info.isSymLink()});
    }
    // Sorting by path text puts a folder before every path that starts with it plus '/', which
    // moveIntoPlace needs in order to create each folder before moving files into it.
    std::sort(items.begin(), items.end(),
              [](const StagedItem &a, const StagedItem &b) { return a.relative < b.relative; });
    return items;
}

bool isRealFolder(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink();
}

// Refuses, before anything moves, an item whose place in the target folder is taken by
// something of another kind: a link or a file where a folder is needed (moving through a link
// would write outside the target), or a folder where a file goes.
void checkPlaces(const QString &target, const QList<StagedItem> &items)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        const StagedItem &item = items[i];
        // A folder followed by an item inside it is skipped here, because walking that item's path
        // checks the folder as one of its steps.
        const bool hasContents =
            i + 1 < items.size() && items[i + 1].relative.startsWith(item.relative + QLatin1Char('/'));
        if (item.folder && hasContents)
            continue; // its contents are checked, with it on their way
        const QStringList steps = item.relative.split(QLatin1Char('/'));
        QString path = target;
        for (qsizetype s = 0; s < steps.size(); ++s) {
            path += QLatin1Char('/') + steps[s];
            const QFileInfo place(path);
            // A dangling link does not exist but is still a link, so it is checked below instead
            // of being taken as a free place.
            if (!place.exists() && !place.isSymLink())
                break;
            const bool last = s + 1 == steps.size();
            // Every step before the last must be a real folder, and the last one must be a folder
            // only for a folder item. Example: for "bin/tool" with target/bin a link, step 1 fails
            // with "a link or a file, not a folder".
            const bool needsFolder = !last || item.folder;
            if (needsFolder != isRealFolder(place))
                fail(QStringLiteral("Cannot extract \"%1\": \"%2\" in the folder \"%3\" is %4")
                         .arg(item.relative, steps.mid(0, s + 1).join(QLatin1Char('/')), target,
                              needsFolder ? QStringLiteral("a link or a file, not a folder")
                                          : QStringLiteral("a folder")));
        }
    }
}

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

// Renames within one folder tree: a file or link replaces what was there in one step.
void moveItem(const QString &from, const QString &to, const QString &relative)
{
    std::error_code ec;
    // std::filesystem::rename replaces a file or link already at the destination; the staging
    // folder and the target both lie in the program folder.
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    if (ec)
        fail(QStringLiteral("Cannot move \"%1\" into place: %2")
                 .arg(relative, QString::fromStdString(ec.message())));
}

void moveIntoPlace(const QString &staging, const QString &target, const QString &lastItem)
{
    const QList<StagedItem> items = stagedItems(staging);
    checkPlaces(target, items);
    // The target is created only after every place has passed the checks, so a refused archive
    // creates nothing.
    if (!QDir().mkpath(target))
        fail(QStringLiteral("Cannot create the folder \"%1\"").arg(target));
    // lastItem is made '/'-separated and cleaned so that it can be compared with the staged
    // relative paths.
    const QString last = QDir::cleanPath(QDir::fromNativeSeparators(lastItem));
    bool lastStaged = false;
    for (const StagedItem &item : items) {
        const QString to = target + QLatin1Char('/') + item.relative;
        if (item.folder) {
            // An existing real folder is reused, so files the archive lacks stay where they are.
            if (!isRealFolder(QFileInfo(to)) && !QDir().mkdir(to))
                fail(QStringLiteral("Cannot create the folder \"%1\"").arg(to));
        } else if (item.relative == last) {
            lastStaged = true;
        } else {
            moveItem(staging + QLatin1Char('/') + item.relative, to, item.relative);
        }
    }
    // An archive without lastItem moves nothing in its name.
    if (lastStaged)
        moveItem(staging + QLatin1Char('/') + last, target + QLatin1Char('/') + last, last);
}

} // namespace

QString un7zStagingFolder(const QString &programFolder, const QString &name)
{
    // Example: "/p" and "app" give "/p/app.unpacking" where the native separator is '/'.
    return withSeparator(programFolder) + name + stagingSuffix;
}

void removeUnpackLeftovers(const QString &programFolder, const QString &name)
{
    const QString staging = un7zStagingFolder(programFolder, name);
    // A link in the staging place is removed as a link, not as a folder tree.
    if (QFileInfo(staging).isSymLink())
        QFile::remove(staging);
    else
        QDir(staging).removeRecursively();
}

void un7z(const QString &programFolder, const QString &name, const QString &lastItem)
{
    const QString folder = withSeparator(programFolder);
    // Declared before the reader so that the reader is released while its code is still loaded.
    const os::SharedLibrary library(folder + libraryName);
    if (!library.isLoaded())
        fail(QStringLiteral("Error loading library %1").arg(libraryName));
    const auto createObject = reinterpret_cast<SevenZaCreateObject>(library.symbol("CreateObject"));
    if (createObject == nullptr)
        fail(QStringLiteral("%1 is not a 7z library").arg(libraryName));

    // The class and interface ids that CreateObject is given, to get a 7z reader.
    const SevenZaGuid sevenZip = SEVEN_ZA_CLASS_7Z;
    const SevenZaGuid inArchive = SEVEN_ZA_INTERFACE_IN_ARCHIVE;
    void *object = nullptr;
    const int32_t code = createObject(&sevenZip, &inArchive, &object);
    if (code != SEVEN_ZA_OK || object == nullptr)
        fail(QStringLiteral("%1 cannot create a 7z reader (error %2)").arg(libraryName).arg(code));
    // A reader smaller than ours cannot be trusted even to release itself.
    if (static_cast<SevenZaReader *>(object)->size < sizeof(SevenZaReader))
        fail(QStringLiteral("%1 is not a 7z library").arg(libraryName));
    const ReaderPointer reader(static_cast<SevenZaReader *>(object));

    // The archive is opened before the target is checked or the staging folder cleared, so a
    // missing or damaged archive fails before anything on disk changes.
    check(reader->open(reader.get(), QDir::toNativeSeparators(folder + name + ".7z").toUtf8().constData()));

    const QString target = folder + name;
    const QFileInfo targetInfo(target);
    // A file or a dangling link in the target's place stops the unpack before any staging starts.
    if ((targetInfo.exists() || targetInfo.isSymLink()) && !targetInfo.isDir())
        fail(QStringLiteral("Cannot use the folder \"%1\": it is not a folder").arg(target));
    // A staging folder of an earlier unpack that never finished holds nothing worth keeping.
    removeUnpackLeftovers(programFolder, name);
    const QString staging = un7zStagingFolder(programFolder, name);
    // From here on, every exit, including throws from extractAll and moveIntoPlace, removes the
    // staging folder.
    const auto cleanUp = qScopeGuard([&] { removeUnpackLeftovers(programFolder, name); });
    check(reader->extractAll(reader.get(), QDir::toNativeSeparators(staging).toUtf8().constData()));
    moveIntoPlace(staging, target, lastItem);
}
