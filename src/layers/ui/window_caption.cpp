/*
 * Keeps an empty window caption empty on screen. For an empty caption, setWindowCaption attaches a
 * single EmptyCaptionKeeper child, which clears the native caption now and again on each later
 * native-window change or show. A non-empty caption deletes the keeper.
 */
#include "layers/ui/window_caption.h"

#include "layers/ui/native_caption.h"

#include <QEvent>
#include <QWidget>

namespace ui
{

namespace
{

// Clears the native caption again whenever the window gets a native window or is shown: Qt
// writes its own caption then.
class EmptyCaptionKeeper : public QObject
{
public:
    explicit EmptyCaptionKeeper(QWidget *window) : QObject(window), m_window(window)
    {
        setObjectName(QStringLiteral("emptyCaptionKeeper"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show))
            clearNativeCaption(m_window);
        // The event is passed on, not consumed, so the window still handles its show or window
        // change.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
};

EmptyCaptionKeeper *keeperOf(QWidget *window)
{
    // The keeper is found by name among direct children only, so a window reuses its one keeper
    // instead of gaining another.
    return window->findChild<EmptyCaptionKeeper *>(QStringLiteral("emptyCaptionKeeper"),
                                                   Qt::FindDirectChildrenOnly);
}

} // namespace

void setWindowCaption(QWidget *window, const QString &caption)
{
    window->setWindowTitle(caption);
    EmptyCaptionKeeper *keeper = keeperOf(window);
    if (!caption.isEmpty()) {
        // Deleting a null keeper does nothing, so a window that never had one is unaffected.
        delete keeper;
        return;
    }
    if (!keeper)
        new EmptyCaptionKeeper(window);
    clearNativeCaption(window);
}

} // namespace ui
