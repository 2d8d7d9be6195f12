#pragma once

#include "layers/http/http_client.h"
#include "update/tlistdata.h"

#include <QList>
#include <QString>
#include <QUrl>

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

struct PlannedFile {
    int row = 0;
    QString name; // "tofilename" as the list gives it, for the log
    QUrl address;
    QString target;         // inside the program folder; empty when refused as outside it
    QString folderToCreate; // made before the download; empty for none
    QString sha256;
    http::FileKind kind = http::FileKind::Data;
    Refusal refusal = Refusal::None;
};

// One planned file per record of the list, in its order.
QList<PlannedFile> make(const QList<Tlistdata> &fileList, const QString &programFolder,
                        const QString &fileHost);

// The log's reason for a refusal ("outside the program folder").
QString refusalText(Refusal refusal);

} // namespace run_plan
