#pragma once

#include "layers/http/http_client.h"
#include "update/tlistdata.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// What a download run does with each listed file, decided once from the list before anything is
// fetched. No I/O here.
namespace run_plan
{

// Why a listed file is not fetched at all.
enum class Refusal {
    None,
    OutsideFolder, // its target would lie outside the program folder
    NoDigest,      // the list gives no sha256 to vouch for it
};

// A way to a listed file's bytes: a patch against what the target holds, the compressed copy, or
// the full file. The first two are zstd frames decoded as they arrive.
struct Source {
    enum class Kind { Patch, Copy, Full };
    Kind kind = Kind::Full;
    QUrl address;
    qint64 size = 0; // bytes on the wire as the list gives them (the full file's "size")
    bool operator==(const Source &) const = default;
};

struct PlannedFile {
    int row = 0;
    QString name; // "tofilename" as the list gives it, for the log
    QUrl address;
    QString target;         // inside the program folder; empty when refused as outside it
    QString folderToCreate; // made before the download; empty for none
    QString sha256;
    qint64 size = 0;       // the list's size of the full file; 0 when its text is no integer
    QList<Source> patches; // with the base digest each applies to, in the list's order
    QList<QString> patchBases;
    std::optional<Source> copy;
    http::FileKind kind = http::FileKind::Data;
    Refusal refusal = Refusal::None;
};

// One planned file per record of the list, in its order.
QList<PlannedFile> make(const QList<Tlistdata> &fileList, const QString &programFolder,
                        const QString &fileHost);

// The ways to try for a file, best first: the first patch whose base is the target's current
// digest (nullopt: no target, or it could not be read), then the compressed copy, then the full
// file, which is always last so that any failure before it still ends in the file. A file whose
// size the list does not give is only fetched whole.
QList<Source> sources(const PlannedFile &file, const std::optional<QByteArray> &currentSha256);

// The log's name of a way ("patch", "compressed copy", "full file").
QString sourceText(Source::Kind kind);

// The log's reason for a refusal ("outside the program folder").
QString refusalText(Refusal refusal);

} // namespace run_plan
