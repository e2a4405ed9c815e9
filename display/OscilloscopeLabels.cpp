// The oscilloscope's division labels and its rubber-band zoom.
#include "display/Oscilloscope.h"

#include <QtCore/QDebug>
#include <cmath>

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/PState.h"
#include "base/NumberFormat.h"
#include "display/OsciWindow.h"
#include "display/TraceCache.h"
#include "display/TreeDlg.h"
#include "graphics/AxisSpec.h"
#include "graphics/GraphLayer.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/TextItem.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"
#include "settings/Settings.h"
#include "trees/RecordingRecords.h"

namespace {

constexpr int kLeftBottom = 0x41;  // anchored at the plot's left and bottom edges

// How much one division is worth, in the trace's units.
QString DivisionText(double value, const QByteArray& unit)
{
    char buffer[64] = {};
    AppendEngineering(buffer, sizeof buffer, value, 6);
    QString text = QString::fromLatin1(buffer);
    // Leading blanks would shift the text away from its anchor. Blanks elsewhere are kept, so any
    // gap the formatter leaves before the unit survives.
    while (text.startsWith(QLatin1Char(' ')))
        text.remove(0, 1);
    return text + QString::fromLatin1(unit);
}

} // namespace

// Computes the tick spacing for the given row's vector as a share of its range and applies that
// share to each trace's own range. If ticks lie 20 apart on a range of 0 to 100, the share is 0.2,
// and a trace spanning 5 is labelled with 1 per division.
void Oscilloscope::renderLabel(int row)
{
    GraphicsWindow* gw = m_window.data();
    if (!gw || !gw->isShown() || !m_labels || !m_traceList)
        return;
    // All labels are blanked first, so rows that are skipped below, or an early return, leave no
    // old value on the plot. The items themselves are kept for reuse.
    for (BaseItem* item : m_labels->items())
        if (auto* t = dynamic_cast<TextItem*>(item))
            t->setText(QString());
    const QList<TraceList::Entry> entries = m_traceList->entries();
    if (entries.isEmpty())
        return;
    VectorItem* selected = gw->vectorAt(row);
    if (!selected) {
        qDebug("! No selected vector in Oscilloscope::renderLabel");
        return;
    }
    const worldRange& own = selected->ownRange;
    AxisSpec spec(GraphType::Axis::Y, 10);
    spec.setRange(own.yMin, own.yMax);
    spec.computeTicks();
    const double ratio = spec.tickSpacing() / std::fabs(own.yMax - own.yMin);
    // A range of zero height makes the division infinite or not a number; the labels then stay
    // blank.
    if (ratio == 0 || !std::isfinite(ratio))
        return;

    const int style = m_grid ? int(m_grid->style) : -1;
    int x = 0, y = 0, stepX = 60, stepY = -20;
    if (style == GridItem::BarsOnly) {
        // The widest expected number decides the left edge. If it is 60 wide, x becomes 100 - 70 =
        // 30, and a zero stepX stacks the labels in one column.
        x = 100 - int(GraphicsWindow::textAdvance(font(), QStringLiteral("-9.79E-32")) + 10);
        y = -50;
        stepX = 0;
    } else if (style == GridItem::GridValues) {
        // This style needs no division labels, and the old ones are already blank, so a repaint is
        // enough.
        gw->update();
        return;
    } else if (style == GridItem::GridLabels) {
        x = m_grid->labelOffset();
        y = -10;
        stepY = 0;
    }
    const int startX = x;
    for (int i = 0; i < entries.size(); ++i) {
        VectorItem* v = gw->vectorAt(i);
        if (!v)
            continue;
        const TraceList::Entry& e = entries.at(i);
        // Skipped rows do not advance x and y, so the visible labels close up without gaps.
        if (e.label == QLatin1String("<hidden>"))
            continue;
        const QString text = DivisionText(std::fabs(v->ownRange.yMax - v->ownRange.yMin) * ratio, e.yUnit);
        // The layer's index is the row number, so a row gets its existing label back instead of a
        // second one on top of it.
        auto* label = dynamic_cast<TextItem*>(m_labels->item(i));
        if (label) {
            label->setColor(v->pen.color());
            label->setText(text);
            label->moveAnchor(QPointF(x, y));
        } else {
            label = new TextItem(gw, x, y, QByteArray(), TraceColor::colorOf(i), kLeftBottom);
            label->setText(text);
            m_labels->addItem(label, i);
            label->moveAnchor(QPointF(x, y));
        }
        // The next label starts at x + stepX and needs another stepX of room. With a step of 60
        // and a right edge at 130, x moves from 0 to 60 and no further; the GridLabels style then
        // starts a new line.
        if (gw->plotRect.right() > 2 * stepX + x) {
            x += stepX;
            y += stepY;
        } else if (style == GridItem::GridLabels) {
            x = startX;
            y -= 20;
        }
    }
    gw->update();
}

void Oscilloscope::updateLabel(GridItem::GridStyle style)
{
    if (style == GridItem::BarsOnly || style == GridItem::GridLabels) {
        renderLabel(m_traceList ? m_traceList->currentRow() : 0);
        return;
    }
    if (m_labels)
        for (BaseItem* item : m_labels->items())
            if (auto* t = dynamic_cast<TextItem*>(item))
                t->setText(QString());
    if (GraphicsWindow* gw = m_window.data())
        gw->update();
}

// Only the selected row's range becomes the window's world range; ranges reported for other slots
// are ignored.
void Oscilloscope::updateGrid(int slot, worldRange range)
{
    GraphicsWindow* gw = m_window.data();
    if (!gw || !m_traceList || slot != m_traceList->currentRow())
        return;
    gw->setWorldRange(range);
    renderLabel(slot);
}

void Oscilloscope::refreshLabel(bool)
{
    // The bool argument is not used; the sender decides. A plain call has no sender and passes, a
    // sender that is not an Action is ignored, and the trace properties action counts only when it
    // is switched on.
    if (QObject* s = sender()) {
        auto* action = qobject_cast<Action*>(s);
        if (!action)
            return;
        if (action->key() == "Oscilloscope_TrProp" && !action->isChecked())
            return;
    }
    ActionPool* ap = program();
    if (!ap || !m_traceList)
        return;
    auto* tree = qobject_cast<TreeDlg*>(ap->windows().value("TreeDlg").data());
    if (!tree)
        return;
    // The list must be refilled before the labels are rendered, because renderLabel reads its
    // entries and current row.
    m_traceList->update(tree->currSeries());
    renderLabel(m_traceList->currentRow());
    ap->update("Oscilloscope_OsciWindow");
}

void Oscilloscope::resetZoom()
{
    if (ActionPool* ap = program()) {
        ap->update("Oscilloscope_ResetX");
        ap->update("Oscilloscope_ResetAllY");
    }
}

// The zoom's new settings are computed here from what the window shows and handed to the
// core, which applies them on its own thread when it redraws.
void Oscilloscope::rubberZoom(bool zoomed)
{
    GraphicsWindow* gw = m_window.data();
    if (!gw)
        return;
    // During an active, uninterrupted run the zoom is dropped without a beep, and so is the reset.
    if (PState* s = PState::instance(); s && s->activeUninterrupted())
        return;
    if (!zoomed) {
        resetZoom();
        return;
    }
    ActionPool* ap = program();
    const Settings::Values& v = Settings::values();
    OsciWindow::ZoomSettings z;

    double wxMin = 0, wyMin = 0, wxMax = 0, wyMax = 0;
    gw->getWorldRange(wxMin, wyMin, wxMax, wyMax);
    if (VectorItem* first = gw->vectorInSlot(0)) {
        if (v.fixedXWidth) {
            // The zoomed window's X range; the slot's own range is the unzoomed one.
            z.hasX = true;
            z.fixedX = true;
            z.x0 = wxMin;
            z.x1 = wxMax;
        } else {
            // full is the X width of one unit of startTime and endTime. With a span of 0.1 between
            // 0 and 50 it is 0.002, so an edge at 0.02 becomes 10. Equal times give no finite
            // value, and X is left alone.
            const double full = first->ownRange.xSpan / (v.endTime - v.startTime);
            if (std::isfinite(full) && full > 0) {
                z.hasX = true;
                z.x0 = wxMin / full;
                z.x1 = wxMax / full;
            }
        }
    }

    // Automatic Y scaling would override a zoomed Y range, so only the X part of the zoom is kept.
    if (v.autoYScaling) {
        beep();
        if (ap)
            ap->update("Osci_AutoY-scale", false);
    } else if (m_traceList) {
        const double f = gw->growTransform.m22();
        // Each row by its own display slot: rows and slots differ for buffers and reordered traces.
        for (const TraceList::Entry& e : m_traceList->entries()) {
            if (e.slot < 0 || e.slot >= 36 || !e.trace)
                continue;
            VectorItem* vec = gw->vectorInSlot(e.slot);
            if (!vec)
                continue;
            bool ok = false;
            // The inverse transform takes the plot rectangle back into the trace's own units,
            // where c is the middle of what is visible. A singular transform has no inverse, so
            // that trace is skipped.
            const QTransform inverse = vec->fullTransform().inverted(&ok);
            if (!ok)
                continue;
            const QRectF shown = inverse.mapRect(gw->plotRect);
            const double c = shown.top() + shown.height() / 2;
            // The zoom arrays are indexed from 1, so slots 0 to 35 use entries 1 to 36.
            const int j = e.slot + 1;
            if (!std::isfinite(c) || !std::isfinite(f) || f <= 0)
                continue;
            if (v.fixedYScale) {
                const double inv = 1 / f;
                const double lo = vec->ownRange.yMin, hi = vec->ownRange.yMax;
                if (inv == 0 || inv == 1 || c < std::min(lo, hi) || c > std::max(lo, hi))
                    continue;
                // The range shrinks by f around c, which keeps its relative height. For 0 to 100
                // with c = 60 and f = 2 the result is 30 to 80, and 60 still lies at three fifths.
                z.yKind[j] = OsciWindow::ZoomSettings::kFixedRange;
                z.y0[j] = c - (c - lo) / f;
                z.y1[j] = (hi - c) / f + c;
            } else {
                const double R = Puls::trace(e.trace)->YRange;
                // Without a range there is no offset to express the centre in.
                if (!(std::isfinite(R) && R != 0))
                    continue;
                z.yKind[j] = OsciWindow::ZoomSettings::kGainOffset;
                // The magnification is passed as the gain and the centre as a share of twice the
                // range, with its sign reversed: c = 5 and R = 10 give -0.25.
                z.y0[j] = f;
                z.y1[j] = c / (-2 * R);
            }
        }
    }
    // The settings are posted complete and before the redraw is requested, so that redraw can
    // already use them.
    OsciWindow::PostZoom(z);
    if (ap)
        ap->update("Oscilloscope_OsciWindow");
}
