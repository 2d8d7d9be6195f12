/*
 * Drives the updater window. The constructor builds the controls, and FormCreate ends with
 * getinfo, which ends the shell, fetches the update list and fills the list view and the run plan.
 * A click on the upgrade button runs a DownloadRun on this thread. Its begin-work and work
 * callbacks collect figures in m_displays, and showFiguresWhenDue limits how often those figures
 * reach the bars and labels. Afterwards the whole files are committed and the failed rows are
 * marked. Unless closing the window stopped the run, a finish message shows and the shell starts.
 */
#include "update/updater_window.h"

#include "layers/config/server_hosts.h"
#include "layers/os/process_control.h"
#include "layers/ui/flat_button.h"
#include "update/size_text.h"
#include "update/update_list_fetch.h"
#include "update/update_list_view.h"
#include "update/window_layout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>

namespace
{

// Qt draws a bar whose range is 0 … 0 as a busy animation; an empty range shows an empty bar here.
void setBarRange(QProgressBar *bar, qint64 maximum)
{
    const std::int32_t cut = run_figures::low32(maximum);
    // A cut of zero or below gives the range 0…1, never 0…0. With a TotalSize of 0, for example,
    // the whole-run bar gets 0…1 at value 0.
    bar->setRange(0, cut > 0 ? cut : 1);
    bar->setValue(0);
}

void setBarValue(QProgressBar *bar, qint64 value)
{
    // Clamping keeps a count past the announced size, or a negative cut, inside the bar's range,
    // so the bar stops at full.
    bar->setValue(std::clamp(run_figures::low32(value), bar->minimum(), bar->maximum()));
}

void showPercent(QLabel *light, QLabel *dark, const QString &text)
{
    light->setText(text);
    light->adjustSize();
    dark->setText(light->text());
    // Each copy keeps its top-left and only resizes, so a longer text grows to the right of where
    // FormCreate centred it.
    dark->adjustSize();
}

void showUpdaterMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Update"), text, QMessageBox::Ok);
    // exec blocks until the box is dismissed, so getinfo returns only after the user has read the
    // failure.
    box.exec();
}

} // namespace

TForm1::TForm1(const UpdaterOptions &options, QWidget *parent) : QWidget(parent), m_options(options)
{
    createControls();
    // FormCreate colours and places controls that createControls made, so this order is required.
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::getinfo()
{
    // Ends the shell by its executable name before the list is fetched; FormCreate has already
    // done this once.
    m_options.endProcess(QStringLiteral("pavlune.exe"));
    update_list_fetch::FetchedList list =
        update_list_fetch::fetch(m_options.listHost, m_options.programFolder);
    // On failure the earlier list, plan and m_listBuilt stay as they were; on the first call this
    // leaves no run possible.
    if (!list.built()) {
        showUpdaterMessage(list.failureText);
        return;
    }

    fileListView->setRowHeight(24);
    fileListView->clear();
    FileList = std::move(list.fileList);
    TotalSize = list.totalSize;
    for (int row = 0; row < FileList.size(); ++row)
        new QTreeWidgetItem(fileListView);
    // Every later click hands this plan to a new DownloadRun.
    m_plan = run_plan::make(FileList, m_options.programFolder, m_options.fileHost);
    m_listBuilt = true;
    fileListView->setRecords(&FileList);

    static_url->setText(QStringLiteral("程序地址：") + server_hosts::baseUrl(m_options.fileHost) +
                        QLatin1Char('/'));
    setBarRange(wholeRunBar, TotalSize);
    // Only the low 32-bit cut of the total reaches the size text.
    st_allsize->setText(QStringLiteral("文件共：") + SizeText(run_figures::low32(TotalSize)));
}

void TForm1::CnButton1Click()
{
    // Without a list there is nothing to update and nothing to report as done.
    if (!m_listBuilt || m_running)
        return;
    // closeEvent reads m_running to decide whether the run must be stopped; it is cleared only
    // after commit returns.
    m_running = true;
    upgradeButton->setEnabled(false);
    upgradeButton->setText(QStringLiteral("正在升级"));
    DownloadRun::Setup setup;
    setup.fileHost = m_options.fileHost;
    setup.totalSize = TotalSize;
    setup.fileStallMs = m_options.fileStallMs;
    setup.clock = m_options.clock;
    // The callbacks capture this; m_run is owned by the window, so the run never outlives it.
    setup.workBegin = [this](qint64 announced) { idhttp_beginwork(announced); };
    setup.work = [this](qint64 received) { idhttp_onwork(received); };
    // The previous run is replaced only here, so bytesDone() keeps reporting it until the next
    // click.
    m_run = std::make_unique<DownloadRun>(m_plan, std::move(setup));
    m_failedFiles = 0;
    fileListView->setFailedRows({});
    // An invalid m_shownAt counts as a full interval, so the first progress event shows at once.
    m_shownAt.invalidate();

    // The callbacks reach the window from inside this call; it returns once the run is over or
    // stopped.
    m_run->downloadAll();
    // Pushes the figures the throttle held back and cancels the pending timer.
    showFigures();
    // Files that arrived whole are put in place also when the window closes meanwhile.
    const QSet<int> failedRows = m_run->commit();
    m_failedFiles = static_cast<int>(failedRows.size());
    fileListView->setFailedRows(failedRows);
    m_running = false;
    // After a stop the button stays disabled, and neither a message nor the shell follows.
    if (m_run->stopped())
        return;

    upgradeButton->setEnabled(true);
    upgradeButton->setText(QStringLiteral("开始升级"));
    // The finish message lasts 5 ticks of Timermsg.
    laymsg(run_figures::finishMessage(m_failedFiles), 5);
    startShell();
}

void TForm1::idhttp_beginwork(qint64 workCountMax)
{
    // The new range differs from the bar's maximum, so the next showFigures resets the current
    // bar.
    m_displays.currentRange = workCountMax;
    m_displays.currentValue = 0;
    showFiguresWhenDue();
}

void TForm1::idhttp_onwork(qint64 workCount)
{
    // The run has counted Elapsed and LastWorkCount for this event already.
    const DownloadRun &run = *m_run;
    m_displays.currentPercent = run_figures::percentText(workCount, run.expectedSize());
    m_displays.currentValue = workCount;
    // The received, remaining and elapsed texts change only once time has passed and bytes have
    // arrived; otherwise they keep their last text.
    if (run.elapsed() > 0 && workCount > 0) {
        m_displays.received = SizeText(run_figures::low32(workCount));
        m_displays.remaining = run_figures::remainingText(
            run_figures::remainingSeconds(TotalSize, run.bytesDone(), workCount, run.elapsed()));
        m_displays.elapsed = run_figures::elapsedText(run.elapsed());
    }
    // Finished files plus the current file's count: 3000 bytes done and 500 received give 3500.
    m_displays.wholeValue = run.bytesDone() + workCount;
    m_displays.wholePercent = run_figures::percentText(run.bytesDone() + workCount, TotalSize);
    showFiguresWhenDue();
}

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
    // The comparison uses the same minimum of 1 as setBarRange; the bar is reset only on a new
    // range, because setBarRange also zeroes the value.
    if (currentFileBar->maximum() != std::max(run_figures::low32(m_displays.currentRange), 1))
        setBarRange(currentFileBar, m_displays.currentRange);
    setBarValue(currentFileBar, m_displays.currentValue);
    setBarValue(wholeRunBar, m_displays.wholeValue);
    // An empty figure leaves the label's text as it was, so the "0%" placeholders stay until the
    // first event.
    if (!m_displays.currentPercent.isEmpty())
        showPercent(currentPercentLight, currentPercentDark, m_displays.currentPercent);
    if (!m_displays.wholePercent.isEmpty())
        showPercent(wholePercentLight, wholePercentDark, m_displays.wholePercent);
    for (const auto &[label, text] :
         {std::pair{receivedValue, &m_displays.received}, std::pair{remainingValue, &m_displays.remaining},
          std::pair{elapsedValue, &m_displays.elapsed}}) {
        if (!text->isEmpty())
            label->setText(*text);
    }
}

void TForm1::laymsg(const QString &msg, int times)
{
    messagePanel->setGeometry(window_layout::messagePanelRect(size(), GetWidthText(msg)));
    messagePanel->show();
    messagePanel->setText(msg);
    messagePanel->raise();
    // A new message restarts the count; a running timer is not restarted, so its first tick may
    // come early.
    MsgTicks = window_layout::messageTicks(times);
    if (!Timermsg->isActive())
        Timermsg->start();
}

int TForm1::GetWidthText(const QString &text) const
{
    // A measure supplied by a test replaces the font measurement.
    if (m_options.textWidth)
        return m_options.textWidth(text);
    QFont dialogFont = QApplication::font();
    dialogFont.setPointSize(10);
    // Measuring against a 1×1 image uses the image's resolution instead of a screen's.
    QImage canvas(1, 1, QImage::Format_RGB32);
    return QFontMetrics(dialogFont, &canvas).horizontalAdvance(text);
}

void TForm1::TimermsgTimer()
{
    // Counts down, then hides the panel on the next tick: MsgTicks 5 keeps the panel up for six
    // one-second ticks.
    if (MsgTicks > 0) {
        --MsgTicks;
        return;
    }
    Timermsg->stop();
    messagePanel->hide();
}

void TForm1::StaticText1Click()
{
    startShell();
}

void TForm1::startShell()
{
    // Starts the shell without arguments, with the program folder as its working folder.
    os::startProgram(m_options.programFolder + QStringLiteral("pavlune.exe"), {}, m_options.programFolder);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // The run waits inside a transfer on this thread; end it so the click handler unwinds and
    // the program can quit instead of finishing the list behind a closed window.
    if (m_running)
        m_run->stop();
    QWidget::closeEvent(event);
}
