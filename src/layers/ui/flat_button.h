#pragma once

#include <QColor>
#include <QPushButton>

// The flat button of the settings and updater windows: a plain rectangle in its own colour with
// white text, no border and no bold on hover or press; it takes part in tabbing.
class FlatButton : public QPushButton
{
    Q_OBJECT
public:
    FlatButton(const QString &caption, const QColor &colour, QWidget *parent = nullptr);

    QColor colour() const { return m_colour; }
    void setColour(const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colour;
};
