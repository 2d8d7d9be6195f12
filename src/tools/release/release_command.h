#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The publishing tool's command line, read into values with no I/O.
namespace release_tool
{

struct Command {
    enum class Kind { Keygen, Sign, Publish, Status };
    Kind kind = Kind::Keygen;
    QString publicKeyPath; // keygen
    QString secretKeyPath; // keygen, sign, publish
    // sign, publish: the encrypted secret key's password, first line; without it the password is
    // asked for on the terminal
    QString passwordPath;
    QString signedPath; // sign: the file to sign
    QString signedName; // sign: the trusted comment's file: field (default: the file's name)
    std::optional<QString> trustedComment; // sign: the whole trusted comment instead of the default
    QString programFolder;                 // publish
    QString releaseFolder;                 // publish, status
    QString manifestPath;                  // publish: the launch manifest's template
    QMap<QString, QString> variables;      // publish: ${NAME} in the template becomes the value
    qint64 sequence = 0;                   // publish
    double expiresDays = 0;                // publish: a day or more, fractions allowed
};

struct ParsedCommand {
    std::optional<Command> command;
    QString error; // what is wrong with the command line, when there is no command
};

// The arguments after the program's name.
ParsedCommand parseCommand(const QStringList &arguments);
QString usageText();

} // namespace release_tool
