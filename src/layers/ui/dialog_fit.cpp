/*
 * Computes the width a caption needs in a title bar and applies it as a dialog's minimum width,
 * once per dialog, when it is first shown.
 */
#include "layers/ui/dialog_fit.h"

#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace dialog_fit
{

namespace
{
// A dynamic property marks a dialog as already fitted, so a later Show adds no second spacer.
const char fittedProperty[] = "quorvelCaptionFitted";
}

int captionFitWidth(int captionTextWidth, int titleBarHeight)
{
    return captionTextWidth + titleBarSquares * titleBarHeight;
}

int captionFitWidth(const QString &caption, const QFont &font)
{
    QFont titleFont = font;
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    // The title bar is taken as one and a half bold lines. For example, a 16-pixel line gives 24,
    // so a 100-pixel caption needs 100 + 6 × 24 = 244 pixels.
    const int titleBarHeight = metrics.height() * 3 / 2;
    return captionFitWidth(metrics.horizontalAdvance(caption), titleBarHeight);
}

void fitToCaption(QWidget *widget)
{
    auto *dialog = qobject_cast<QDialog *>(widget);
    if (!dialog || !dialog->isWindow() || dialog->property(fittedProperty).toBool())
        return;
    dialog->setProperty(fittedProperty, true);
    const int width = captionFitWidth(dialog->windowTitle(), dialog->font());

    if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
        // A message box fixes its size to its layout's minimum when shown: a spacer across the
        // grid raises that minimum.
        auto *grid = qobject_cast<QGridLayout *>(box->layout());
        if (!grid)
            return;
        const QMargins margins = grid->contentsMargins();
        // The spacer fills the grid's inner width, so the margins are subtracted; if the margins
        // take up the whole width, no spacer is added.
        const int inner = width - margins.left() - margins.right();
        if (inner > 0)
            grid->addItem(new QSpacerItem(inner, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                          grid->rowCount(), 0, 1, grid->columnCount());
        return;
    }
    // qMax keeps a larger minimum that the dialog already set.
    dialog->setMinimumWidth(qMax(dialog->minimumWidth(), width));
}

} // namespace dialog_fit
