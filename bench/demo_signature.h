#pragma once

#include <QByteArray>
#include <QString>

// The signature a document served to the built programs needs: made with the build's demo key,
// which they trust, as the maker's servers sign theirs.
QByteArray demoSignature(const QByteArray &document, const QString &fileName = QStringLiteral("index.php"));
