#include "pe_fixture.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace
{

const QString toolPrefix = QStringLiteral("x86_64-w64-mingw32-");

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

PeFixture::PeFixture(QString folder) : m_folder(std::move(folder)) {}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool PeFixture::run(const QString &tool, const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(toolPrefix + tool);
    if (program.isEmpty()) {
        m_error = toolPrefix + tool + " not found: install the Debian package binutils-mingw-w64-x86-64";
        return false;
    }
    QProcess process;
    process.setWorkingDirectory(m_folder);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_error = toolPrefix + tool + " failed: " + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}

QString PeFixture::link(const QString &name, const QString &resourceScript, Format format)
{
    m_error.clear();
    const QString base = m_folder + '/' + name;
    QStringList resources;
    if (!resourceScript.isEmpty()) {
        if (!writeFile(base + ".rc", resourceScript.toUtf8())) {
            m_error = "cannot write " + base + ".rc";
            return {};
        }
        if (!run("windres", {"--preprocessor=cat", "-c", "65001", "-i", base + ".rc", "-o", base + ".res.o"}))
            return {};
        resources << base + ".res.o";
    }
    return linkObjects(name, resources, format);
}

QString PeFixture::linkObjects(const QString &name, const QStringList &resources, Format format)
{
    const QString base = m_folder + '/' + name;
    if (!writeFile(base + ".s", ".text\n.globl start\nstart:\n ret\n")) {
        m_error = "cannot write " + base + ".s";
        return {};
    }
    if (!run("as", {base + ".s", "-o", base + ".code.o"}))
        return {};
    const QString linked = format == Format::Pe32 ? base + ".64.exe" : base;
    if (!run("ld", QStringList{"-e", "start", "-o", linked, base + ".code.o"} + resources))
        return {};
    if (format == Format::Pe32 && !run("objcopy", {"-O", "pei-i386", linked, base}))
        return {};
    return base;
}

QString PeFixture::fromResourceScript(const QString &name, const QString &scriptPath,
                                      const QString &includeFolder)
{
    m_error.clear();
    const QString resource = m_folder + '/' + name + ".res.o";
    // Through the C preprocessor, as the Windows build's resource compiler reads the script.
    if (!run("windres", {"--include-dir", includeFolder, "-i", scriptPath, "-o", resource}))
        return {};
    return linkObjects(name, {resource}, Format::Pe32Plus);
}

QString PeFixture::withVersion(const QString &name, const std::array<int, 4> &version,
                               const QString &description, Format format)
{
    const QString numbers =
        QStringLiteral("%1,%2,%3,%4").arg(version[0]).arg(version[1]).arg(version[2]).arg(version[3]);
    // The product version differs on purpose: only the file version may be read.
    const QString script = QStringLiteral("1 VERSIONINFO\n"
                                          "FILEVERSION %1\n"
                                          "PRODUCTVERSION 9,8,7,6\n"
                                          "BEGIN\n"
                                          "  BLOCK \"StringFileInfo\"\n"
                                          "  BEGIN\n"
                                          "    BLOCK \"080404b0\"\n"
                                          "    BEGIN\n"
                                          "      VALUE \"CompanyName\", \"Quorvel\"\n"
                                          "      VALUE \"FileDescription\", \"%2\"\n"
                                          "    END\n"
                                          "  END\n"
                                          "  BLOCK \"VarFileInfo\"\n"
                                          "  BEGIN\n"
                                          "    VALUE \"Translation\", 0x804, 1200\n"
                                          "  END\n"
                                          "END\n")
                               .arg(numbers, description);
    return link(name, script, format);
}

QString PeFixture::withoutResources(const QString &name)
{
    return link(name, {}, Format::Pe32Plus);
}

QString PeFixture::withOtherResourceOnly(const QString &name)
{
    return link(name, "7 RCDATA\nBEGIN\n  \"not a version\"\nEND\n", Format::Pe32Plus);
}
