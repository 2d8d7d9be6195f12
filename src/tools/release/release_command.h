#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The publishing tool's command line, read into values with no I/O.
namespace release_tool
{

struct Command {
    enum class Kind { Keygen, Sign, Publish };
    Kind kind = Kind::Keygen;
    QString publicKeyPath; // keygen
    QString secretKeyPath; // all three
    QString passwordPath;  // sign, publish: the encrypted secret key's password, first line
    QString signedPath;    // sign: the file to sign
    QString signedName;    // sign: the trusted comment's file: field (default: the file's name)
    std::optional<QString> trustedComment; // sign: the whole trusted comment instead of the default
    QString programFolder;                 // publish
    QString releaseFolder;                 // publish
    QString manifestPath;                  // publish: the launch manifest's template
    QMap<QString, QString> variables;      // publish: ${NAME} in the template becomes the value
    qint64 sequence = 0;                   // publish
    qint64 expiresDays = 0;                // publish
};

struct ParsedCommand {
    std::optional<Command> command;
    QString error; // what is wrong with the command line, when there is no command
};

// The arguments after the program's name.
ParsedCommand parseCommand(const QStringList &arguments);
QString usageText();

} // namespace release_tool
