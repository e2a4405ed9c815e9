/*
 * Joins two cursors, and optionally a bar, into one unit by connecting their signals, so that the
 * cursors need not know each other. A cursor's new text triggers newDelta, which asks the subclass
 * for the difference through values() and sends it to the bar as text. Slider moves travel the
 * other way, from the bar to the cursor's syncValue. The subclasses create the cursors, since the
 * base class knows only their common type, and a bar created here belongs to the pair.
 */
#include "graphics/CursorPair.h"

#include <cmath>

#include "base/Decode.h"
#include "graphics/GraphicsWindow.h"

namespace {

// Infinite values are written as "NaN" too, because only finite ones are passed to the formatter.
QString delta(const char* head, double v, int width)
{
    return QString::fromUtf8(head) +
           (std::isfinite(v) ? QString::fromLatin1(Decode::engineering(v, width, true)) : QStringLiteral("NaN"));
}

}  // namespace

CursorPair::CursorPair(QObject* s, bool withBay) : QObject(s), m_scene(s)
{
    if (!withBay)
        return;
    m_bay = new CursorBay(nullptr);
    connect(m_bay, &CursorBay::sigResetAll, this, &CursorPair::reset);
    // These connections are older than the ones wire() makes to syncValue, so newDelta first runs
    // with the cursor still in its old place. The cursor's own sigNewDelta then brings the final
    // difference.
    connect(m_bay, &CursorBay::sigAChanged, this, &CursorPair::newDelta);
    connect(m_bay, &CursorBay::sigBChanged, this, &CursorPair::newDelta);
    connect(this, &CursorPair::sigDxChanged, m_bay, &CursorBay::setDeltaX);
    connect(this, &CursorPair::sigDyChanged, m_bay, &CursorBay::setDeltaY);
}

CursorPair::~CursorPair()
{
    // A cursor still in a scene is the scene's to delete when the scene goes first; the
    // guarded pointers are empty for cursors already gone.
    delete m_first.data();
    delete m_second.data();
    delete m_bay.data();
}

// The wish is recorded even if a cursor is gone. Before showing, both cursors adapt to the present
// scale; before hiding, both are released so that no drag or highlight survives.
void CursorPair::setShown(bool on)
{
    shown = on;
    if (!m_first || !m_second)
        return;
    if (on) {
        m_first->adjust();
        m_second->adjust();
        // Only the first showing sends the cursors home; later ones leave them where the user put
        // them.
        if (m_homeAtFirstShow && !m_placed) {
            m_placed = true;
            reset();
        }
    } else {
        m_first->release();
        m_second->release();
    }
    m_first->setVisible(on);
    m_second->setVisible(on);
    if (m_bay)
        m_bay->setVisible(on);
}

// Hidden cursors are skipped, since setShown adjusts them before they appear again.
void CursorPair::refresh()
{
    if (!shown || !m_first || !m_second)
        return;
    m_first->adjust();
    m_second->adjust();
}

void CursorPair::setXUnit(const QString& u)
{
    if (m_first)
        m_first->setXUnit(u);
    if (m_second)
        m_second->setXUnit(u);
}

void CursorPair::setYUnit(const QString& u)
{
    if (m_first)
        m_first->setYUnit(u);
    if (m_second)
        m_second->setYUnit(u);
}

void CursorPair::reset()
{
    if (m_second)
        m_second->reset();
    if (m_first)
        m_first->reset();
}

void CursorPair::clear()
{
    if (!shown || !m_first || !m_second)
        return;
    m_first->clear();
    m_second->clear();
}

// The difference is second minus first. Holding Ctrl widens the numbers from 7 to 10.
void CursorPair::newDelta()
{
    const std::pair<double, double> d = values();
    const int w = (CursorItem::modifiers() & Qt::ControlModifier) ? 10 : 7;
    emit sigDxChanged(delta("\xE2\x88\x86X: ", d.first, w));
    emit sigDyChanged(delta("\xE2\x88\x86Y: ", d.second, w));
}

// ---- Bounds

Bounds::Bounds(GraphicsWindow* s) : CursorPair(s, false)
{
    auto* l = new XBounds(s, 0.1, QStringLiteral("L"));
    auto* r = new XBounds(s, 0.9, QStringLiteral("R"));
    m_first = l;
    m_second = r;
    for (XBounds* c : {l, r}) {
        connect(c, &CursorItem::sigResetAll, this, &CursorPair::reset);
        connect(c, &XBounds::sigNewFract, this, &Bounds::newBounds);
    }
}

// The argument is ignored: whichever cursor reports, both fractions are sent, L first and R
// second, in that order even if L has been dragged beyond R.
void Bounds::newBounds(double)
{
    auto* l = qobject_cast<XBounds*>(m_first.data());
    auto* r = qobject_cast<XBounds*>(m_second.data());
    if (l && r)
        emit sigNewBounds(l->fraction, r->fraction);
}

// ---- Caliper and Scanner

namespace {

// The connections that a measure and a scan pair share, in their order.
template <typename Cursor>
void wire(CursorPair* pair, Cursor* a, Cursor* b, CursorBay* bay)
{
    // A template, because reset and syncValue are connected as members of the concrete cursor
    // class.
    for (Cursor* c : {a, b}) {
        QObject::connect(c, &CursorItem::sigResetAll, pair, &CursorPair::reset);
        QObject::connect(c, &CursorItem::sigNewDelta, pair, &CursorPair::newDelta);
    }
    if (!bay)
        return;
    QObject::connect(bay, &CursorBay::sigResetA, a, &Cursor::reset);
    QObject::connect(bay, &CursorBay::sigResetB, b, &Cursor::reset);
    QObject::connect(bay, &CursorBay::sigAChanged, a, &Cursor::syncValue);
    QObject::connect(bay, &CursorBay::sigBChanged, b, &Cursor::syncValue);
    // The bar has to take the range before the value, or the slider would limit the value to its
    // old range. The cursors keep this order by emitting sigInitSlider before sigSyncSlider.
    QObject::connect(a, &CursorItem::sigInitSlider, bay, &CursorBay::setRangeA);
    QObject::connect(b, &CursorItem::sigInitSlider, bay, &CursorBay::setRangeB);
    QObject::connect(a, &CursorItem::sigSyncSlider, bay, &CursorBay::setValA);
    QObject::connect(b, &CursorItem::sigSyncSlider, bay, &CursorBay::setValB);
    QObject::connect(a, &CursorItem::sigNewText, bay, &CursorBay::setTextA);
    QObject::connect(b, &CursorItem::sigNewText, bay, &CursorBay::setTextB);
}

}  // namespace

Caliper::Caliper(GraphicsWindow* s, bool withBay) : CursorPair(s, withBay)
{
    auto* a = new FreeCross(s, QStringLiteral("A"));
    auto* b = new FreeCross(s, QStringLiteral("B"));
    m_first = a;
    m_second = b;
    // Texts that the cursors emitted while being constructed came before this wiring; the bar gets
    // its first ones when the pair is adjusted.
    wire(this, a, b, m_bay.data());
    if (m_bay)
        m_bay->setTraceVisible(false);
    m_homeAtFirstShow = true;
}

// With A at x = 2 and B at x = 5 the first value is 3; a missing cursor gives zero differences.
std::pair<double, double> Caliper::values() const
{
    auto* a = qobject_cast<FreeCross*>(m_first.data());
    auto* b = qobject_cast<FreeCross*>(m_second.data());
    if (!a || !b)
        return {0, 0};
    return {b->x - a->x, b->y - a->y};
}

Scanner::Scanner(GraphicsWindow* s, bool withBay) : CursorPair(s, withBay)
{
    auto* a = new HairCross(s, QStringLiteral("A"));
    auto* b = new HairCross(s, QStringLiteral("B"));
    m_first = a;
    m_second = b;
    m_homeAtFirstShow = true;
    CursorBay* bay = m_bay.data();
    wire(this, a, b, bay);
    if (!bay)
        return;
    connect(a, &CursorItem::sigFocusOn, bay, &CursorBay::focusA);
    connect(b, &CursorItem::sigFocusOn, bay, &CursorBay::focusB);
    // The trace choice runs both ways. It comes to rest because newTarget ignores the trace the
    // cursor already follows.
    connect(bay, &CursorBay::sigTraceA, a, &HairCross::newTarget);
    connect(bay, &CursorBay::sigTraceB, b, &HairCross::newTarget);
    connect(bay, &CursorBay::sigIdentA, a, &HairCross::newIdent);
    connect(bay, &CursorBay::sigIdentB, b, &HairCross::newIdent);
    connect(a, &CursorItem::sigNewTrace, bay, &CursorBay::setTraceA);
    connect(b, &CursorItem::sigNewTrace, bay, &CursorBay::setTraceB);
}

// Uses the readings in sample, not the raw pointer position in x and y.
std::pair<double, double> Scanner::values() const
{
    auto* a = qobject_cast<HairCross*>(m_first.data());
    auto* b = qobject_cast<HairCross*>(m_second.data());
    if (!a || !b)
        return {0, 0};
    return {b->sample.x() - a->sample.x(), b->sample.y() - a->sample.y()};
}
