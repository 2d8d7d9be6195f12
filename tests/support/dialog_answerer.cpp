/*
 * The answerer's State is shared between the object and its polling timer's lambda, so the timer
 * can outlive the answerer and still read the stopped flag that the destructor sets. Every 50 ms
 * the timer looks at the active modal widget. If it is a visible message box that passes the name
 * filter, the timer records what the box showed and then clicks the chosen button or rejects the
 * box.
 */
#include "dialog_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

struct DialogAnswerer::State {
    QMessageBox::StandardButton button = QMessageBox::Ok;
    QString onlyName;
    QList<SeenDialog> seen;
    bool stopped = false;
};

DialogAnswerer::DialogAnswerer(QMessageBox::StandardButton button) : m_state(std::make_shared<State>())
{
    m_state->button = button;
    // The timer belongs to the application and ends with the state it answers for, so that an
    // answerer of an ended test cannot take a later test's box.
    auto *poll = new QTimer(qApp);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, state = m_state] {
        if (state->stopped) {
            poll->deleteLater();
            return;
        }
        // Timers fire inside the box's own nested event loop, so this poll finds the box while its
        // exec is still running.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (!state->onlyName.isEmpty() && box->objectName() != state->onlyName)
            return;
        state->seen.append(
            {box->objectName(), box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
        if (QAbstractButton *answer = box->button(state->button))
            answer->click();
        else
            box->reject();
    });
    poll->start();
}

DialogAnswerer::~DialogAnswerer()
{
    // The destructor only sets the flag; the timer deletes itself on its next tick.
    m_state->stopped = true;
}

void DialogAnswerer::setButton(QMessageBox::StandardButton button)
{
    m_state->button = button;
}

void DialogAnswerer::onlyNamed(const QString &objectName)
{
    m_state->onlyName = objectName;
}

QList<SeenDialog> DialogAnswerer::seen() const
{
    return m_state->seen;
}

QStringList DialogAnswerer::texts() const
{
    QStringList texts;
    for (const SeenDialog &dialog : m_state->seen)
        texts << dialog.text;
    return texts;
}

SeenDialog DialogAnswerer::first() const
{
    return m_state->seen.isEmpty() ? SeenDialog() : m_state->seen.first();
}
