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
    // Removes the temporary file unless it was put in place or is a kept one (openKept()).
    ~StagedFile();
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    const QString &targetPath() const { return m_target; }
    bool isOpen() const { return m_fd >= 0; }
    QString errorString() const { return m_error; }

    // Creates the temporary file in the target's folder, with the existing target's permissions
    // when there is one; a program's are made to run.
    bool open();
    // For a download that may resume: the temporary file has a fixed name (keptPathOf) and
    // outlives this object, and the program, until it is put in place or discarded, so that a cut
    // download keeps what arrived. Its first keepBytes stay (no more than it holds), the rest is
    // cut off, and writing goes on after them. Its record (recordPathOf, kept by the resuming
    // download) is removed with it.
    bool openKept(qint64 keepBytes);
    // The bytes the file holds: the kept ones and those written since.
    qint64 size() const { return m_written; }
    bool write(QByteArrayView bytes);
    // Ends the writing; the file then waits, closed, for makeDurable() and place().
    bool close();
    // Renames the temporary file over the target. Only after makeDurable() of this file.
    bool place();
    // Removes the temporary file (a kept one too, with its record).
    void discard();

    // Where a target's kept file and its record lie: hidden, beside the target.
    static QString keptPathOf(const QString &targetPath);
    static QString recordPathOf(const QString &targetPath);
    // Removes a target's kept file and its record, when there are any.
    static void removeKept(const QString &targetPath);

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
    bool m_kept = false;
    QString m_error;
};

} // namespace http
