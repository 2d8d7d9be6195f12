#pragma once

#include "update/download_run.h"
#include "update/run_figures.h"
#include "update/run_plan.h"
#include "update/tlistdata.h"
#include "update/updater_options.h"

#include <QElapsedTimer>
#include <QList>
#include <QWidget>
#include <memory>

class FlatButton;
class LinkLabel;
class QGroupBox;
class QLabel;
class QProgressBar;
class QTimer;
class UpdateListView;

// The updater window: lists the files of the update list that need replacing, runs the download
// of them on one click while it shows the figures, and starts the shell. The list and the run
// live in parts of their own; the window shows them. Each control keeps its designer name as its
// object name.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(const UpdaterOptions &options, QWidget *parent = nullptr);
    ~TForm1() override;

    void getinfo();
    void CnButton1Click();
    void idhttp_beginwork(qint64 workCountMax);
    void idhttp_onwork(qint64 workCount);
    void laymsg(const QString &msg, int times);
    int GetWidthText(const QString &text) const;
    void TimermsgTimer();
    void StaticText1Click();

    const QString &programFolder() const { return m_options.programFolder; }
    const QList<Tlistdata> &fileList() const { return FileList; }
    bool listBuilt() const { return m_listBuilt; }
    qint64 totalSize() const { return TotalSize; }
    qint64 bytesDone() const { return m_run ? m_run->bytesDone() : 0; }
    int msgTicks() const { return MsgTicks; }
    bool running() const { return m_running; }
    int failedFiles() const { return m_failedFiles; }

    QLabel *globeImage;           // Image1: the decorative globe on the left
    QGroupBox *fileListBox;       // GroupBox1: frames the list and the two bars
    UpdateListView *fileListView; // ListView1: one row per file to update
    QLabel *st_allsize;           // the list's total size, over its lower right corner
    QProgressBar *currentFileBar; // ProgressBar1: the file being downloaded
    QProgressBar *wholeRunBar;    // ProgressBar2: the whole run
    QLabel *currentPercentLight;  // Label1: the current file's percentage, light copy
    QLabel *wholePercentLight;    // Label2: the whole run's percentage, light copy
    QLabel *currentPercentDark;   // Label3: the current file's percentage, dark copy
    QLabel *wholePercentDark;     // Label4: the whole run's percentage, dark copy
    QLabel *wholeCaptionLight;    // Label5: "总进度" on the whole-run bar, light copy
    QLabel *wholeCaptionDark;     // Label6: "总进度", dark copy
    QLabel *currentCaptionLight;  // Label7: "当前进度" on the current-file bar, light copy
    QLabel *currentCaptionDark;   // Label8: "当前进度", dark copy
    FlatButton *upgradeButton;    // CnButton1: starts a run
    QLabel *receivedCaption;      // Static_status1: "已下载"
    QLabel *receivedValue;        // st_st1_va: bytes received of the current file
    QLabel *remainingCaption;     // Static_status2: "预计还需"
    QLabel *remainingValue;       // st_st2_va: seconds the run still needs
    QLabel *elapsedCaption;       // Static_status3: "总共用时"
    QLabel *elapsedValue;         // st_st3_va: seconds since the run began
    LinkLabel *openShellLink;     // StaticText1: "打开软件", starts the shell
    QLabel *static_url;           // the update file server's address
    QLabel *messagePanel;         // mypan: the transient message panel
    QTimer *Timermsg;             // counts the message panel's ticks down

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void FormCreate();
    void showFiguresWhenDue();
    void showFigures();
    void startShell();

    UpdaterOptions m_options;
    QList<Tlistdata> FileList;
    QList<run_plan::PlannedFile> m_plan;
    bool m_listBuilt = false;
    qint64 TotalSize = 0;
    int MsgTicks = 0;
    int m_failedFiles = 0;
    // The latest run; its counters stay readable after it ended.
    std::unique_ptr<DownloadRun> m_run;
    bool m_running = false;
    run_figures::Displays m_displays;
    QElapsedTimer m_shownAt;
    QTimer *m_figuresTimer = nullptr;
};
