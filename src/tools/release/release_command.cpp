/*
 * Turns the release tool's arguments into a Command: the first argument picks the command, then
 * each option is checked against the commands that take it, and its value is checked and stored.
 * Plain arguments become log paths for fleet, earlier releases after --previous, or the single
 * file or folder of sign and status. After the loop come checks that span several options, then
 * missing names every required value still absent in one message. The result holds either a
 * command or an error text.
 */
#include "tools/release/release_command.h"

#include "tools/release/fleet_report.h"

#include <QRegularExpression>

#include <algorithm>

namespace release_tool
{

namespace
{

// A whole positive number of at most 18 digits.
std::optional<qint64> positiveNumber(const QString &text)
{
    // Eighteen digits at most keeps the value below 10^18, within qint64, so toLongLong cannot
    // overflow; digits alone means no sign or spaces, and "0" or "000" gives 0, which is refused.
    if (text.isEmpty() || text.size() > 18 ||
        !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const qint64 value = text.toLongLong();
    return value > 0 ? std::optional<qint64>(value) : std::nullopt;
}

QString missing(const Command &command)
{
    QStringList names;
    // need records a name when its value is empty, so the message lists every missing value at
    // once, e.g. "missing: --secret, the file to sign".
    const auto need = [&names](const QString &value, const char *name) {
        if (value.isEmpty())
            names.append(QString::fromLatin1(name));
    };
    switch (command.kind) {
    case Command::Kind::Keygen:
        need(command.publicKeyPath, "--public");
        need(command.secretKeyPath, "--secret");
        break;
    case Command::Kind::Sign:
        need(command.secretKeyPath, "--secret");
        need(command.signedPath, "the file to sign");
        break;
    case Command::Kind::Status:
        need(command.releaseFolder, "the release folder");
        break;
    case Command::Kind::Fleet:
        if (command.logPaths.isEmpty())
            names.append(QStringLiteral("the access log"));
        break;
    case Command::Kind::Publish:
        // With --from-release, the program folder and the manifest are needed only when it is
        // absent.
        if (command.fromRelease.isEmpty()) {
            need(command.programFolder, "--program-folder (or --from-release)");
            need(command.manifestPath, "--manifest");
        }
        need(command.releaseFolder, "--out");
        need(command.secretKeyPath, "--secret");
        // sequence and expiresDays stay 0 until given, since parsing accepts neither 0 nor less
        // than a day.
        if (command.sequence == 0)
            names.append(QStringLiteral("--seq"));
        if (command.expiresDays == 0)
            names.append(QStringLiteral("--expires-days"));
        break;
    }
    return names.isEmpty() ? QString() : QStringLiteral("missing: %1").arg(names.join(QStringLiteral(", ")));
}

// A number of days: digits, perhaps a fraction ("1.5").
std::optional<double> dayCount(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,6})?$"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    return text.toDouble();
}

} // namespace

ParsedCommand parseCommand(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return {std::nullopt, QStringLiteral("no command given")};
    Command command;
    const QString &kind = arguments.first();
    if (kind == u"keygen")
        command.kind = Command::Kind::Keygen;
    else if (kind == u"sign")
        command.kind = Command::Kind::Sign;
    else if (kind == u"publish")
        command.kind = Command::Kind::Publish;
    else if (kind == u"status")
        command.kind = Command::Kind::Status;
    else if (kind == u"fleet")
        command.kind = Command::Kind::Fleet;
    else
        return {std::nullopt, QStringLiteral("unknown command \"%1\"").arg(kind)};

    // Each option takes one value; which options a command takes is decided by the table below.
    using Kind = Command::Kind;
    // allowed.value of an unknown option is an empty list, so it gets the same refusal as an
    // option of another command.
    const QMap<QString, QList<Kind>> allowed{
        {QStringLiteral("--public"), {Kind::Keygen}},
        {QStringLiteral("--secret"), {Kind::Keygen, Kind::Sign, Kind::Publish}},
        {QStringLiteral("--password-file"), {Kind::Sign, Kind::Publish}},
        {QStringLiteral("--file"), {Kind::Sign}},
        {QStringLiteral("--trusted-comment"), {Kind::Sign}},
        {QStringLiteral("--program-folder"), {Kind::Publish}},
        {QStringLiteral("--out"), {Kind::Publish}},
        {QStringLiteral("--manifest"), {Kind::Publish}},
        {QStringLiteral("--set"), {Kind::Publish}},
        {QStringLiteral("--seq"), {Kind::Publish}},
        {QStringLiteral("--expires-days"), {Kind::Publish}},
        {QStringLiteral("--rollout"), {Kind::Publish}},
        {QStringLiteral("--halt"), {Kind::Publish}},
        {QStringLiteral("--from-release"), {Kind::Publish}},
        {QStringLiteral("--previous"), {Kind::Publish}},
        {QStringLiteral("--since"), {Kind::Fleet}},
        {QStringLiteral("--until"), {Kind::Fleet}},
    };
    bool afterPrevious = false; // --previous takes one folder or more
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // After --previous, each plain argument is one more earlier release, until the next
        // option.
        if (afterPrevious && !argument.startsWith(u"--")) {
            command.previousReleases.append(argument);
            continue;
        }
        afterPrevious = false;
        // For fleet, every plain argument, "-" among them, is an access-log path.
        if (command.kind == Kind::Fleet && !argument.startsWith(u"--")) {
            command.logPaths.append(argument);
            continue;
        }
        if (!argument.startsWith(u"--")) {
            // sign's file and status's release folder are the one argument without an option.
            QString *positional = command.kind == Kind::Sign     ? &command.signedPath
                                  : command.kind == Kind::Status ? &command.releaseFolder
                                                                 : nullptr;
            // A second plain argument, or any plain argument for keygen or publish, is refused.
            if (!positional || !positional->isEmpty())
                return {std::nullopt, QStringLiteral("unexpected argument \"%1\"").arg(argument)};
            *positional = argument;
            continue;
        }
        // The option is checked before its value is read, so a wrong option is named even when it
        // is the last argument.
        if (!allowed.value(argument).contains(command.kind))
            return {std::nullopt, QStringLiteral("%1 does not take %2").arg(kind, argument)};
        if (argument == u"--halt") { // the one option without a value
            command.halt = true;
            continue;
        }
        // The value is the next argument, even when it starts with --.
        if (i + 1 >= arguments.size())
            return {std::nullopt, QStringLiteral("%1 needs a value").arg(argument)};
        const QString value = arguments.at(++i);
        if (argument == u"--public")
            command.publicKeyPath = value;
        else if (argument == u"--secret")
            command.secretKeyPath = value;
        else if (argument == u"--password-file")
            command.passwordPath = value;
        else if (argument == u"--file")
            command.signedName = value;
        else if (argument == u"--trusted-comment")
            command.trustedComment = value;
        else if (argument == u"--program-folder")
            command.programFolder = value;
        else if (argument == u"--out")
            command.releaseFolder = value;
        else if (argument == u"--manifest")
            command.manifestPath = value;
        else if (argument == u"--from-release")
            command.fromRelease = value;
        else if (argument == u"--previous") {
            command.previousReleases.append(value);
            afterPrevious = true;
        } else if (argument == u"--since" || argument == u"--until") {
            const auto time = fleet_report::readDate(value);
            if (!time)
                return {std::nullopt,
                        QStringLiteral("%1 takes YYYY-MM-DD or YYYY-MM-DDTHH:MM (UTC), not \"%2\"")
                            .arg(argument, value)};
            (argument == u"--since" ? command.since : command.until) = *time;
        } else if (argument == u"--rollout") {
            // 0 is accepted only as exactly "0"; anything else goes through positiveNumber, so
            // "00" and "+5" are refused.
            const auto number = value == u"0" ? std::optional<qint64>(0) : positiveNumber(value);
            if (!number || *number > 100)
                return {
                    std::nullopt,
                    QStringLiteral("--rollout takes a share of the tills from 0 to 100 (percent), not \"%1\"")
                        .arg(value)};
            command.rolloutPercent = int(*number);
        } else if (argument == u"--set") {
            const qsizetype equals = value.indexOf(u'=');
            // The name must not be empty; the value may be empty or hold more = signs, e.g. A=b=c
            // gives A the value b=c.
            if (equals <= 0)
                return {std::nullopt, QStringLiteral("--set takes NAME=VALUE, not \"%1\"").arg(value)};
            command.variables.insert(value.first(equals), value.sliced(equals + 1));
        } else if (argument == u"--seq") {
            const auto number = positiveNumber(value);
            if (!number)
                return {std::nullopt,
                        QStringLiteral("%1 takes a whole number above 0, not \"%2\"").arg(argument, value)};
            command.sequence = *number;
        } else {
            // Only --expires-days reaches this branch: every other option that takes a value has
            // its own branch above.
            const auto days = dayCount(value);
            if (!days)
                return {std::nullopt,
                        QStringLiteral("--expires-days takes a number of days, not \"%1\"").arg(value)};
            // A till refuses a document a day after it expires and goes back to the last one it
            // accepted: a release must outlive the day it is published on.
            if (*days < 1)
                return {std::nullopt,
                        QStringLiteral("refused: --expires-days %1 is shorter than a day; give 1 or more")
                            .arg(value)};
            command.expiresDays = *days;
        }
    }
    // Checked on the last value given: 100 * 365 = 36500 days at most, while dayCount alone
    // accepts up to 999999 days.
    if (command.expiresDays > 100 * 365)
        return {std::nullopt, QStringLiteral("--expires-days is more than a hundred years")};
    // The two sources of the program exclude each other.
    if (!command.fromRelease.isEmpty() && !command.programFolder.isEmpty())
        return {std::nullopt, QStringLiteral("--from-release takes the place of --program-folder: give one")};
    const QString error = missing(command);
    if (!error.isEmpty())
        return {std::nullopt, error};
    return {command, {}};
}

// publish appears twice, once for each source of the program, following the rule that
// --from-release replaces --program-folder and makes --manifest optional.
QString usageText()
{
    return QStringLiteral(
        "usage:\n"
        "  quorvel-release keygen --public FILE --secret FILE\n"
        "  quorvel-release sign --secret FILE [--password-file FILE] [--file NAME]\n"
        "                       [--trusted-comment TEXT] FILE\n"
        "  quorvel-release publish --program-folder DIR --out RELEASE --secret FILE\n"
        "                       [--password-file FILE] --seq N --expires-days D\n"
        "                       --manifest TEMPLATE.json [--set NAME=VALUE ...]\n"
        "                       [--rollout PERCENT] [--halt] [--previous EARLIER_RELEASE...]\n"
        "  quorvel-release publish --from-release EARLIER_RELEASE --out RELEASE --secret FILE\n"
        "                       [--password-file FILE] --seq N --expires-days D\n"
        "                       [--manifest TEMPLATE.json --set ...] [--rollout PERCENT] [--halt]\n"
        "  quorvel-release status RELEASE\n"
        "  quorvel-release fleet [--since DATE] [--until DATE] ACCESS.LOG... (- for standard input)\n");
}

} // namespace release_tool
