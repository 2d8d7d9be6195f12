#pragma once

#include <QByteArray>
#include <QString>
#include <array>

// Windows executables made at test time by the mingw-w64 binutils (windres, as, ld, objcopy).
class PeFixture
{
public:
    enum class Format { Pe32Plus, Pe32 };

    explicit PeFixture(QString folder);

    // Each returns the path of the new file, or empty text with error() naming what failed.
    QString withVersion(const QString &name, const std::array<int, 4> &version, const QString &description,
                        Format format = Format::Pe32Plus);
    QString withoutResources(const QString &name);
    QString withOtherResourceOnly(const QString &name);
    // An executable carrying the resources compiled from that script file (windres with the
    // mingw-w64 preprocessor, as a Windows build compiles it); files it names come from
    // includeFolder.
    QString fromResourceScript(const QString &name, const QString &scriptPath, const QString &includeFolder);

    const QString &error() const { return m_error; }

private:
    QString link(const QString &name, const QString &resourceScript, Format format);
    QString linkObjects(const QString &name, const QStringList &resources, Format format);
    bool run(const QString &tool, const QStringList &arguments);

    QString m_folder;
    QString m_error;
};

QByteArray readAll(const QString &path);
