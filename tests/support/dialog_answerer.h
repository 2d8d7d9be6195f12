#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <memory>

// What a message box showed before it was answered.
struct SeenDialog {
    QString objectName;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Answers every modal message box that comes while it lives and keeps what each one showed.
// Message boxes run nested event loops of their own, so the answerer polls from the
// application's timers; create it before the action that shows the box, and one answerer sees
// every box, so a test can count them.
class DialogAnswerer
{
public:
    explicit DialogAnswerer(QMessageBox::StandardButton button = QMessageBox::Ok);
    ~DialogAnswerer();
    DialogAnswerer(const DialogAnswerer &) = delete;
    DialogAnswerer &operator=(const DialogAnswerer &) = delete;

    // The button for the boxes still to come (a box without it is rejected).
    void setButton(QMessageBox::StandardButton button);
    // Answers only boxes of this object name and leaves the others alone.
    void onlyNamed(const QString &objectName);

    QList<SeenDialog> seen() const;
    QStringList texts() const;
    // The first box seen, or an empty record when none came.
    SeenDialog first() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
