#include "update/updater_window.h"

#include "layers/config/server_hosts.h"
#include "layers/http/download_batch.h"
#include "layers/http/http_client.h"
#include "layers/http/transfer_log.h"
#include "layers/log/log_rules.h"
#include "layers/os/file_version.h"
#include "layers/os/process_control.h"
#include "layers/trust/fetch_signed_text.h"
#include "layers/trust/release_trust.h"
#include "layers/ui/flat_button.h"
#include "myfun/size_text.h"
#include "update/globe_picture.h"
#include "update/link_label.h"
#include "update/run_figures.h"
#include "update/target_path.h"
#include "update/update_list.h"
#include "update/update_list_view.h"
#include "update/window_layout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <exception>

namespace
{
Q_LOGGING_CATEGORY(lcRun, "quorvel.update")

const QColor lightGreen(143, 255, 117);
const QColor darkGreen(13, 69, 0);

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// Qt draws a bar whose range is 0 … 0 as a busy animation; an empty range shows an empty bar here.
void setBarRange(QProgressBar *bar, qint64 maximum)
{
    const std::int32_t cut = run_figures::low32(maximum);
    bar->setRange(0, cut > 0 ? cut : 1);
    bar->setValue(0);
}

void setBarValue(QProgressBar *bar, qint64 value)
{
    bar->setValue(std::clamp(run_figures::low32(value), bar->minimum(), bar->maximum()));
}

void moveOnto(QLabel *label, QWidget *bar, QPoint position)
{
    label->setParent(bar);
    label->move(position);
    label->show();
}

void showUpdaterMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Update"), text, QMessageBox::Ok);
    box.exec();
}

} // namespace

TForm1::TForm1(const UpdaterOptions &options, QWidget *parent) : QWidget(parent), m_options(options)
{
    createControls();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::createControls()
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Quorvel餐饮管理软件在线升级程序"));
    setWindowIcon(QIcon(globePicture(QSize(64, 64))));
    QFont windowFont(QStringLiteral("Tahoma"));
    windowFont.setPixelSize(11);
    setFont(windowFont);
    resize(535, 352);

    auto staticText = [this](QWidget *parent, const QString &text, const QRect &geometry) {
        auto *label = new QLabel(text, parent);
        label->setGeometry(geometry);
        return label;
    };

    Image1 = staticText(this, QString(), QRect(8, 9, 114, 278));
    Image1->setPixmap(globePicture(QSize(114, 278)));

    GroupBox1 = new QGroupBox(QStringLiteral("需要升级的文件列表"), this);
    GroupBox1->setGeometry(128, 8, 399, 279);

    ListView1 = new UpdateListView(GroupBox1);
    ListView1->setGeometry(6, 16, 389, 223);
    ListView1->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("文件名"), QStringLiteral("大小"),
                                QStringLiteral("更新时间")});
    ListView1->setColumnWidth(0, 50);
    ListView1->setColumnWidth(1, 100);
    ListView1->setColumnWidth(2, 80);
    ListView1->setRecords(&FileList);

    st_allsize = staticText(GroupBox1, QStringLiteral("文件共：00.00MB"), QRect(242, 221, 149, 17));
    st_allsize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    st_allsize->setAutoFillBackground(true);
    QPalette white = st_allsize->palette();
    white.setColor(QPalette::Window, Qt::white);
    st_allsize->setPalette(white);
    st_allsize->raise();

    ProgressBar1 = new QProgressBar(GroupBox1);
    ProgressBar1->setGeometry(6, 241, 389, 16);
    ProgressBar2 = new QProgressBar(GroupBox1);
    ProgressBar2->setGeometry(5, 259, 389, 16);
    for (QProgressBar *bar : {ProgressBar1, ProgressBar2}) {
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
    }

    QLabel **labels[] = {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6, &Label7, &Label8};
    const QString captions[] = {QStringLiteral("0%"),       QStringLiteral("0%"),
                                QStringLiteral("0%"),       QStringLiteral("0%"),
                                QStringLiteral("总进度"),   QStringLiteral("总进度"),
                                QStringLiteral("当前进度"), QStringLiteral("当前进度")};
    for (int i = 0; i < 8; ++i) {
        *labels[i] = new QLabel(captions[i], this);
        (*labels[i])->adjustSize();
    }

    CnButton1 = new FlatButton(QStringLiteral("一键升级"), QColor(30, 159, 255), this);
    CnButton1->setGeometry(425, 292, 103, 31);
    CnButton1->setCursor(Qt::PointingHandCursor);
    connect(CnButton1, &QPushButton::clicked, this, [this] { CnButton1Click(); });

    Static_status1 = staticText(this, QStringLiteral("已下载"), QRect(7, 300, 41, 17));
    st_st1_va = staticText(this, QStringLiteral("00.00M"), QRect(47, 300, 58, 17));
    Static_status2 = staticText(this, QStringLiteral("预计还需"), QRect(111, 300, 51, 17));
    st_st2_va = staticText(this, QStringLiteral("00.00 秒"), QRect(164, 300, 69, 17));
    Static_status3 = staticText(this, QStringLiteral("总共用时"), QRect(239, 300, 50, 17));
    st_st3_va = staticText(this, QStringLiteral("0 秒"), QRect(290, 300, 71, 17));

    StaticText1 = new LinkLabel(QStringLiteral("打开软件"), this);
    StaticText1->move(367, 300);
    StaticText1->setAutoFillBackground(true);
    setTextColour(StaticText1, QColor(160, 160, 164));
    StaticText1->adjustSize();
    connect(StaticText1, &LinkLabel::clicked, this, [this] { StaticText1Click(); });

    static_url = staticText(this, QStringLiteral("程序地址："), QRect(8, 327, 519, 17));

    mypan = staticText(this, QString(), QRect(342, 56, 185, 40));
    mypan->setAlignment(Qt::AlignCenter);
    mypan->setAutoFillBackground(true);
    mypan->setContentsMargins(1, 1, 1, 1);
    QPalette panel = mypan->palette();
    panel.setColor(QPalette::Window, QColor(18, 62, 26));
    panel.setColor(QPalette::WindowText, Qt::white);
    mypan->setPalette(panel);
    mypan->hide();

    m_figuresTimer = new QTimer(this);
    m_figuresTimer->setSingleShot(true);
    connect(m_figuresTimer, &QTimer::timeout, this, [this] { showFigures(); });

    Timermsg = new QTimer(this);
    Timermsg->setInterval(1000);
    connect(Timermsg, &QTimer::timeout, this, [this] { TimermsgTimer(); });
}

void TForm1::FormCreate()
{
    m_options.endProcess(QStringLiteral("pavlune.exe"));

    setTextColour(Label1, lightGreen);
    setTextColour(Label2, lightGreen);
    setTextColour(Label3, darkGreen);
    setTextColour(Label4, darkGreen);
    for (QLabel *label : {Label1, Label2, Label3, Label4}) {
        QFont tenPoints = label->font();
        tenPoints.setPointSize(10);
        label->setFont(tenPoints);
        label->adjustSize();
    }
    setTextColour(Label5, lightGreen);
    setTextColour(Label6, darkGreen);
    setTextColour(Label7, lightGreen);
    setTextColour(Label8, darkGreen);

    const QPoint caption7 = window_layout::captionOn(ProgressBar1->size(), Label7->size());
    const QPoint caption5 = window_layout::captionOn(ProgressBar2->size(), Label5->size());
    moveOnto(Label5, ProgressBar2, caption5);
    moveOnto(Label6, ProgressBar2, caption5 + QPoint(1, 1));
    moveOnto(Label7, ProgressBar1, caption7);
    moveOnto(Label8, ProgressBar1, caption7 + QPoint(1, 1));

    const QPoint percent1 = window_layout::centredOn(ProgressBar1->size(), Label1->size());
    moveOnto(Label1, ProgressBar1, percent1);
    moveOnto(Label3, ProgressBar1, percent1 - QPoint(1, 1));
    const QPoint percent2 = window_layout::centredOn(ProgressBar2->size(), Label2->size());
    moveOnto(Label2, ProgressBar2, percent2);
    moveOnto(Label4, ProgressBar2, percent2 - QPoint(1, 1));

    const int firstThree = ListView1->columnWidth(0) + ListView1->columnWidth(1) + ListView1->columnWidth(2);
    ListView1->setColumnWidth(3, window_layout::lastColumnWidth(ListView1->width(), firstThree));

    getinfo();
}

void TForm1::getinfo()
{
    m_options.endProcess(QStringLiteral("pavlune.exe"));
    const SignedText list = FetchSignedText(server_hosts::updateListUrl(m_options.listHost),
                                            release_trust::updateListDocument, updaterFetchProfile);
    if (list.outcome == SignedFetch::Refused) {
        // Whoever answered is not the maker, or the list is old: nothing of it is believed.
        showUpdaterMessage(update_list::refusedText);
        return;
    }
    // A body with the marker but without a readable list is as useless as no body at all.
    std::optional<QList<update_list::Entry>> entries;
    if (update_list::hasStatusMarker(list.text))
        entries = update_list::parseEntries(list.text);
    if (!entries) {
        showUpdaterMessage(update_list::networkErrorText);
        return;
    }

    ListView1->setRowHeight(24);
    ListView1->clear();
    TotalSize = 0;
    FileList.clear();
    int kept = 0;
    for (const update_list::Entry &entry : *entries) {
        // A target outside the program folder is never looked at; it stays listed so that the
        // run reports it as failed.
        const auto target = target_path::resolve(m_options.programFolder, entry.tofilename);
        if (target) {
            update_list::TargetState state;
            state.exists = QFileInfo(*target).isFile();
            if (entry.ischeckVersion == 1)
                state.versionText = FileVersionText(*target);
            if (!update_list::keepEntry(entry, state)) {
                qCInfo(lcRun).noquote() << "skipped" << entry.tofilename << "- up to date";
                continue;
            }
        }
        FileList.append(update_list::makeRecord(entry, kept));
        TotalSize += update_list::sizeBytes(entry.size);
        new QTreeWidgetItem(ListView1);
        ++kept;
    }
    m_listBuilt = true;
    ListView1->setRecords(&FileList);

    static_url->setText(QStringLiteral("程序地址：") + server_hosts::baseUrl(m_options.fileHost) +
                        QLatin1Char('/'));
    setBarRange(ProgressBar2, TotalSize);
    st_allsize->setText(QStringLiteral("文件共：") + SizeText(run_figures::low32(TotalSize)));
}

void TForm1::CnButton1Click()
{
    // Without a list there is nothing to update and nothing to report as done.
    if (!m_listBuilt || m_running)
        return;
    m_running = true;
    CnButton1->setEnabled(false);
    CnButton1->setText(QStringLiteral("正在升级"));
    StartTime = m_options.clock();
    BytesDone = 0;
    m_failedFiles = 0;
    QSet<int> failedRows;
    ListView1->setFailedRows(failedRows);
    m_shownAt.invalidate();

    http::DownloadBatch batch;
    m_batch = &batch;
    // Each file waiting in the batch: its row, its target and what its transfer took.
    struct Staged {
        int row;
        QString target;
        http::Result transfer;
        qint64 ms;
    };
    QList<Staged> staged;
    qCInfo(lcRun).noquote() << "run of" << FileList.size() << "files," << TotalSize << "bytes from"
                            << log_rules::loggableAddress(
                                   target_path::fileUrl(m_options.fileHost, QString()));
    for (int row = 0; row < FileList.size() && !m_closing; ++row) {
        LastWorkCount = 0;
        const int stagedBefore = batch.stagedCount();
        const bool written = downloadRecord(FileList.at(row));
        BytesDone += LastWorkCount;
        if (batch.stagedCount() > stagedBefore)
            staged.append({row, *target_path::resolve(m_options.programFolder, FileList.at(row).tofilename),
                           m_lastTransfer, m_lastTransferMs});
        if (!written && !m_closing)
            failedRows.insert(row);
    }
    m_batch = nullptr;
    if (m_closing)
        qCWarning(lcRun) << "run stopped: the window closed";
    showFigures();
    // Files that arrived whole are put in place also when the window closes meanwhile.
    const QStringList notPlaced = batch.commit();
    // One line a file, its transfer's figures with it: the 2,000 small files of a run cost the
    // window thread no more than a few milliseconds of logging.
    for (const Staged &file : staged) {
        const QString &name = FileList.at(file.row).tofilename;
        if (notPlaced.contains(file.target)) {
            failedRows.insert(file.row);
            qCWarning(lcRun).noquote() << "failed" << name << "- not put in place:" << batch.errorText();
        } else {
            qCInfo(lcRun, "replaced %ls (status %d, %lld bytes in %lld ms)", qUtf16Printable(name),
                   file.transfer.httpStatus, file.transfer.bytes, file.ms);
        }
    }
    m_failedFiles = static_cast<int>(failedRows.size());
    ListView1->setFailedRows(failedRows);
    qCInfo(lcRun) << "run done:" << FileList.size() - m_failedFiles << "files replaced," << m_failedFiles
                  << "failed," << BytesDone << "bytes in" << m_options.clock() - StartTime << "s";
    m_running = false;
    if (m_closing)
        return;

    CnButton1->setEnabled(true);
    CnButton1->setText(QStringLiteral("开始升级"));
    laymsg(run_figures::finishMessage(m_failedFiles), 5);
    startShell();
}

bool TForm1::downloadRecord(const Tlistdata &record)
{
    const auto target = target_path::resolve(m_options.programFolder, record.tofilename);
    if (!target) {
        qCWarning(lcRun).noquote() << "failed" << record.tofilename << "- outside the program folder";
        return false;
    }
    // The signed list vouches for each file by its digest: a file without one is never fetched.
    if (!http::Sha256Check::isDigest(record.sha256)) {
        qCWarning(lcRun).noquote() << "failed" << record.tofilename << "- the list gives no sha256 for it";
        return false;
    }
    const QString folder = target_path::folderToCreate(m_options.programFolder, record.tofilename);
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    return DownloadToFile(
        target_path::fileUrl(m_options.fileHost, record.filename).toString(QUrl::FullyEncoded), *target,
        record.sha256);
}

bool TForm1::DownloadToFile(const QString &address, const QString &path, const QString &sha256)
{
    http::TransferEvents events;
    events.workBegin = [this](qint64 announced) { idhttp_beginwork(announced); };
    events.work = [this](qint64 received) { idhttp_onwork(received); };
    events.workEnd = [this](qint64) { idhttp_endwork(); };
    // The file is hashed as it arrives and put in place only when it is what the list says.
    http::Sha256Check check(sha256.toLatin1());
    // The download makes no request setting of its own (the client's defaults) but the bound on
    // a stall.
    http::Settings settings;
    settings.accept = http::defaultAccept;
    settings.userAgent = http::defaultUserAgent;
    settings.readTimeoutMs = m_options.fileStallMs;
    const QUrl url = QUrl::fromEncoded(address.toLatin1());
    // A program new to the folder (the shell the run ends by starting, say) arrives runnable.
    const http::FileKind kind = path.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)
                                    ? http::FileKind::Program
                                    : http::FileKind::Data;
    QElapsedTimer clock;
    clock.start();
    try {
        const http::Result result = m_batch ? m_batch->download(url, path, settings, events, &check, kind)
                                            : http::download(url, path, settings, events, &check, kind);
        m_lastTransfer = result;
        m_lastTransferMs = clock.elapsed();
        // A file that arrived is logged with its outcome at the end of the run.
        if (!result.ok())
            logTransfer(lcRun(), "download", url, result, clock);
        return result.ok();
    } catch (const std::exception &error) {
        qCWarning(lcRun).noquote() << "download" << log_rules::loggableAddress(url) << "failed -"
                                   << error.what();
        return false;
    }
}

void TForm1::idhttp_beginwork(qint64 workCountMax)
{
    ExpectedSize = workCountMax;
    m_displays.currentRange = workCountMax;
    m_displays.currentValue = 0;
    showFiguresWhenDue();
}

void TForm1::idhttp_onwork(qint64 workCount)
{
    const qint64 received = workCount;
    m_displays.currentPercent = run_figures::percentText(received, ExpectedSize);
    m_displays.currentValue = received;
    Elapsed = m_options.clock() - StartTime;
    LastWorkCount = received;
    if (Elapsed > 0 && received > 0) {
        m_displays.received = SizeText(run_figures::low32(received));
        m_displays.remaining = run_figures::remainingText(
            run_figures::remainingSeconds(TotalSize, BytesDone, received, Elapsed));
        m_displays.elapsed = run_figures::elapsedText(Elapsed);
    }
    m_displays.wholeValue = BytesDone + received;
    m_displays.wholePercent = run_figures::percentText(BytesDone + received, TotalSize);
    showFiguresWhenDue();
}

void TForm1::idhttp_endwork() {}

void TForm1::showFiguresWhenDue()
{
    const qint64 since = m_shownAt.isValid() ? m_shownAt.elapsed() : run_figures::displayIntervalMs;
    if (since >= run_figures::displayIntervalMs) {
        showFigures();
        return;
    }
    // The latest figures show at the end of the interval also when no further event comes.
    if (!m_figuresTimer->isActive())
        m_figuresTimer->start(static_cast<int>(run_figures::displayIntervalMs - since));
}

void TForm1::showFigures()
{
    m_figuresTimer->stop();
    m_shownAt.start();
    if (ProgressBar1->maximum() != std::max(run_figures::low32(m_displays.currentRange), 1))
        setBarRange(ProgressBar1, m_displays.currentRange);
    setBarValue(ProgressBar1, m_displays.currentValue);
    setBarValue(ProgressBar2, m_displays.wholeValue);
    if (!m_displays.currentPercent.isEmpty())
        showPercent(Label1, Label3, m_displays.currentPercent);
    if (!m_displays.wholePercent.isEmpty())
        showPercent(Label2, Label4, m_displays.wholePercent);
    for (const auto &[label, text] :
         {std::pair{st_st1_va, &m_displays.received}, std::pair{st_st2_va, &m_displays.remaining},
          std::pair{st_st3_va, &m_displays.elapsed}}) {
        if (!text->isEmpty())
            label->setText(*text);
    }
}

void TForm1::showPercent(QLabel *light, QLabel *dark, const QString &text)
{
    light->setText(text);
    light->adjustSize();
    dark->setText(light->text());
    dark->adjustSize();
}

void TForm1::laymsg(const QString &msg, int times)
{
    mypan->setGeometry(window_layout::messagePanelRect(size(), GetWidthText(msg)));
    mypan->show();
    mypan->setText(msg);
    mypan->raise();
    MsgTicks = window_layout::messageTicks(times);
    if (!Timermsg->isActive())
        Timermsg->start();
}

int TForm1::GetWidthText(const QString &text) const
{
    if (m_options.textWidth)
        return m_options.textWidth(text);
    QFont dialogFont = QApplication::font();
    dialogFont.setPointSize(10);
    QImage canvas(1, 1, QImage::Format_RGB32);
    return QFontMetrics(dialogFont, &canvas).horizontalAdvance(text);
}

void TForm1::TimermsgTimer()
{
    if (MsgTicks > 0) {
        --MsgTicks;
        return;
    }
    Timermsg->stop();
    mypan->hide();
}

void TForm1::StaticText1Click()
{
    startShell();
}

void TForm1::startShell()
{
    os::startProgram(m_options.programFolder + QStringLiteral("pavlune.exe"), {}, m_options.programFolder);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // The run waits inside a transfer on this thread; end it so the click handler unwinds and
    // the program can quit instead of finishing the list behind a closed window.
    if (m_running) {
        m_closing = true;
        http::abortAll();
    }
    QWidget::closeEvent(event);
}
