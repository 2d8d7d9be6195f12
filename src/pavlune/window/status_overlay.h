#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QTimer;
class QWidget;

// The shell's status overlay: a dark-green panel centred on the main window that shows one line
// for a number of 300 ms ticks of the window's timer Timermsg. The main window owns one; the
// panel is created on the first message and lives with the window.
class StatusOverlay : public QObject
{
    Q_OBJECT
public:
    // The overlay's geometry for a text of the given measured width on a window of the given
    // outer size, in the window's client coordinates.
    struct Geometry {
        int left;
        int top;
        int width;
        int height;
    };
    static Geometry geometryFor(int textWidth, int outerWidth, int outerHeight);

    // Ticks below 1 count as 2.
    static int effectiveTicks(int ticks);

    // The panel goes into clientArea, centred on mainWindow's outer size; timermsg's ticks
    // count it down. The newest overlay is the one ShowStatus shows on.
    StatusOverlay(QWidget *mainWindow, QWidget *clientArea, QTimer *timermsg);
    ~StatusOverlay() override;

    // Shows text for the given number of ticks (3600 keep it until the next message replaces it).
    void show(const QString &text, int ticks);

    // One tick of Timermsg: count down, or hide the panel once the count has run out.
    void tick();

    // Changes the text of a visible overlay without touching its size or count (download progress).
    void setCaption(const QString &text);

    // Centres a visible panel again on the window's present size (the window has been resized
    // since it was placed); its width, text and count stay.
    void recentre();

    // The flow whose notice was to stay until a later one replaced it has ended (a download, and
    // with it the updater refresh): unless a later message comes, the panel goes settleTicks after
    // its last text instead of after minutes over the page.
    void settle();
    static constexpr int settleTicks = 10; // about three seconds

    // Hides the panel at once when it still shows text (a notice whose cause has passed).
    void hideIfShowing(const QString &text);

    // The panel, once the first message created it.
    QLabel *panel() const;
    int remainingTicks() const { return m_remaining; }

    // The overlay of the shell's main window, or null while there is none: what the maintenance
    // steps show their notices on.
    static StatusOverlay *shell();

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_client;
    QPointer<QTimer> m_timer;
    QPointer<QLabel> m_label;
    int m_remaining = 0;
};

// The helper routine's name for showing a notice on the shell's overlay (StatusOverlay::shell);
// nothing happens while the shell has no main window.
void ShowStatus(const QString &text, int ticks);
