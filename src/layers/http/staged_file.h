#pragma once

#include "layers/http/http_client.h"

#include <QByteArrayView>
#include <QString>
#include <vector>

namespace http
{

// A download's file: written under a temporary name beside its target and put in its place by a
// rename only after it has been made durable, so that the target is either the old file or the
// whole new one, also after a crash or a kill. Write-back starts while the body still arrives,
// which keeps the final flush short. One implementation per platform (staged_file_linux.cpp).
class StagedFile
{
public:
    explicit StagedFile(const QString &targetPath, FileKind kind = FileKind::Data);
    ~StagedFile(); // removes the temporary file unless it was put in place
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    const QString &targetPath() const { return m_target; }
    bool isOpen() const { return m_fd >= 0; }
    QString errorString() const { return m_error; }

    // Creates the temporary file in the target's folder, with the existing target's permissions
    // when there is one; a program's are made to run.
    bool open();
    bool write(QByteArrayView bytes);
    // Ends the writing; the file then waits, closed, for makeDurable() and place().
    bool close();
    // Renames the temporary file over the target. Only after makeDurable() of this file.
    bool place();
    void discard();

    // Makes the written files durable: one file alone is flushed by itself, several by one flush
    // of each file system they are on. May run on a worker thread; touches no Qt object.
    static bool makeDurable(const std::vector<StagedFile *> &files, QString *error);

private:
    void fail(const char *what);

    QString m_target;
    FileKind m_kind;
    QString m_temporary;
    int m_fd = -1;
    long long m_written = 0;
    long long m_writtenBack = 0; // bytes handed to write-back so far
    QString m_error;
};

} // namespace http
