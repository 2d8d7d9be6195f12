#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The publishing tool's command line, read into values with no I/O.
namespace release_tool
{

struct Command {
    enum class Kind { Keygen, Sign, Publish, Status, Fleet };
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
    // publish: the share of the fleet the release is for, 0 to 100 (default: the template's, else
    // all); a halt stops every update, prompt and run of the tills until a release without one
    std::optional<int> rolloutPercent;
    bool halt = false;
    // publish: an earlier release folder whose files and manifest are published again (the way
    // back), in place of --program-folder and --manifest
    QString fromRelease;
    // publish: earlier release folders (their files under files/static/); each changed file gets a
    // zstd patch from each earlier version of it
    QStringList previousReleases;
    QStringList logPaths;               // fleet: web server access logs ("-": standard input)
    std::optional<qint64> since, until; // fleet: the period, Unix seconds
};

struct ParsedCommand {
    std::optional<Command> command;
    QString error; // what is wrong with the command line, when there is no command
};

// The arguments after the program's name.
ParsedCommand parseCommand(const QStringList &arguments);
QString usageText();

} // namespace release_tool
