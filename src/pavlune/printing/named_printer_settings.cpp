/*
 * Loads and saves the named printers in the receipt settings INI file under the printers group.
 * Loading walks the numbered subgroups in ascending number, gathers each group's keys as texts
 * into a PrinterEntry, reads it with readPrinterEntry and checks it only against the printers
 * already accepted, so of two clashing entries the later one is dropped. Saving removes the whole
 * group and writes it again as a QSettings array, which loading reads back through the same
 * numbered groups.
 */
#include "pavlune/printing/named_printer_settings.h"

#include "pavlune/printing/named_printer_rules.h"
#include "pavlune/printing/receipt_settings.h"

#include <QLoggingCategory>
#include <QSettings>
#include <algorithm>

namespace receipt
{

namespace
{

Q_LOGGING_CATEGORY(lcPrinters, "quorvel.print")

const QString listGroup = QStringLiteral("printers");

// A hand-written value with commas ("0,3.8,5,5.8" unquoted) reads as a list of texts.
QString textOf(const QVariant &value)
{
    // INI parsing turns an unquoted value with commas into a list of texts; joining with commas
    // gives the written text back, e.g. 0,3.8,5,5.8 read as four items becomes "0,3.8,5,5.8"
    // again.
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

// The list's entries are numbered from 1; a hand-written list may leave out its "size".
QList<int> entryNumbers(QSettings &settings)
{
    QList<int> numbers;
    for (const QString &group : settings.childGroups()) {
        bool ok = false;
        // Groups whose names are not positive decimal numbers, or are 0, are ignored.
        const int number = group.toInt(&ok, 10);
        if (ok && number > 0)
            numbers << number;
    }
    // Sorting as numbers keeps entry 10 after entry 9, where text order would put it after 1; gaps
    // in the numbering are allowed.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

} // namespace

std::vector<NamedPrinter> loadNamedPrinters()
{
    QSettings settings(receiptSettingsPath(), QSettings::IniFormat);
    settings.beginGroup(listGroup);
    std::vector<NamedPrinter> printers;
    for (const int number : entryNumbers(settings)) {
        settings.beginGroup(QString::number(number));
        PrinterEntry entry;
        for (const QString &key : settings.childKeys())
            entry.insert(key, textOf(settings.value(key)));
        settings.endGroup();

        // An unreadable entry is logged with its own problem; a readable one is checked in the
        // system locale against the printers kept so far.
        const PrinterEntryReading reading = readPrinterEntry(entry);
        const QString problem = reading.printer
                                    ? namedPrinterProblem(*reading.printer, printers, QLocale::system())
                                    : reading.problem;
        if (!problem.isEmpty()) {
            qCWarning(lcPrinters).noquote()
                << "printer" << number << "of" << settings.fileName() << "skipped:" << problem;
            continue;
        }
        printers.push_back(*reading.printer);
    }
    settings.endGroup();
    return printers;
}

bool saveNamedPrinters(const std::vector<NamedPrinter> &printers)
{
    QSettings settings(receiptSettingsPath(), QSettings::IniFormat);
    // Entries beyond the new list's length would stay and be read back.
    settings.remove(listGroup);
    // beginWriteArray numbers the written groups from 1 and adds a size key, so entryNumbers finds
    // groups 1 to n.
    settings.beginWriteArray(listGroup, static_cast<int>(printers.size()));
    for (std::size_t i = 0; i < printers.size(); ++i) {
        settings.setArrayIndex(static_cast<int>(i));
        const PrinterEntry entry = printerEntry(printers[i]);
        for (auto it = entry.cbegin(); it != entry.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    settings.endArray();
    // The file is flushed before its status is read, so a failed write shows up as false.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace receipt
