#pragma once

#include "layers/http/http_client.h"
#include "update/run_figures.h"
#include "update/tlistdata.h"
#include "update/updater_options.h"

#include <QElapsedTimer>
#include <QList>
#include <QWidget>
#include <optional>

namespace http
{
class DownloadBatch;
}

class FlatButton;
class LinkLabel;
class QGroupBox;
class QLabel;
class QProgressBar;
class QTimer;
class UpdateListView;

// The updater window: lists the files of the update list that need replacing, downloads them
// into the program folder on one click with progress figures, and starts the shell. Controls
// keep their designer names.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(const UpdaterOptions &options, QWidget *parent = nullptr);
    ~TForm1() override;

    void getinfo();
    void CnButton1Click();
    bool DownloadToFile(const QString &address, const QString &path, const QString &sha256);
    void idhttp_beginwork(qint64 workCountMax);
    void idhttp_onwork(qint64 workCount);
    void idhttp_endwork();
    void laymsg(const QString &msg, int times);
    int GetWidthText(const QString &text) const;
    void TimermsgTimer();
    void StaticText1Click();

    const QString &programFolder() const { return m_options.programFolder; }
    const QList<Tlistdata> &fileList() const { return FileList; }
    bool listBuilt() const { return m_listBuilt; }
    qint64 totalSize() const { return TotalSize; }
    qint64 bytesDone() const { return BytesDone; }
    int msgTicks() const { return MsgTicks; }
    bool running() const { return m_running; }
    int failedFiles() const { return m_failedFiles; }

    QLabel *Image1;
    QGroupBox *GroupBox1;
    UpdateListView *ListView1;
    QLabel *st_allsize;
    QProgressBar *ProgressBar1;
    QProgressBar *ProgressBar2;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8;
    FlatButton *CnButton1;
    QLabel *Static_status1, *st_st1_va, *Static_status2, *st_st2_va, *Static_status3, *st_st3_va;
    LinkLabel *StaticText1;
    QLabel *static_url;
    QLabel *mypan;
    QTimer *Timermsg;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void FormCreate();
    bool downloadRecord(const Tlistdata &record);
    void showFiguresWhenDue();
    void showFigures();
    void startShell();
    void showPercent(QLabel *light, QLabel *dark, const QString &text);

    UpdaterOptions m_options;
    QList<Tlistdata> FileList;
    bool m_listBuilt = false;
    qint64 TotalSize = 0;
    qint64 StartTime = 0;
    qint64 Elapsed = 0;
    qint64 ExpectedSize = 0;
    qint64 BytesDone = 0;
    qint64 LastWorkCount = 0;
    int MsgTicks = 0;
    int m_failedFiles = 0;
    run_figures::Displays m_displays;
    QElapsedTimer m_shownAt;
    QTimer *m_figuresTimer = nullptr;
    // The files of the running run, put in place together at its end.
    http::DownloadBatch *m_batch = nullptr;
    http::Result m_lastTransfer; // of the last DownloadToFile, for the run's log
    qint64 m_lastTransferMs = 0;
    bool m_running = false;
    bool m_closing = false;
};
