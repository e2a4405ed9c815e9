/*
 * Paints each channel row and turns mouse releases on it into signals. The delegate's paint()
 * reaches the channel's record and the parent sequence's record through the model index; for a
 * selected row it also stores the two box rectangles and their modes. The view's release handler
 * asks the delegate whether the point lies in a stored box and emits the matching signal. Hit
 * tests therefore depend on an earlier paint of a selected row; until then both kinds are 0 and no
 * box is hit.
 */
#include "StimEditor/ChannelList.h"

#include "StimEditor/StimTypes.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

namespace {

// Reads a fixed-size field that may fill all its bytes without a terminating zero: the scan stops
// at the first zero or after size bytes, so nothing past the field is read.
QString fixedText(const char* field, int size)
{
    return QString::fromLatin1(field, int(qstrnlen(field, uint(size))));
}

QString nameWithUnit(const char* pattern1, const char* pattern2, const QString& name, const QString& unit)
{
    // The two-argument arg() puts both texts in at once, so a name that itself contains %2 is not
    // mistaken for the place of the unit.
    return unit.isEmpty() ? QString::fromLatin1(pattern1).arg(name) : QString::fromLatin1(pattern2).arg(name, unit);
}

}  // namespace

ChannelDelegate::ChannelDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize ChannelDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {240, 28}; }

QString ChannelDelegate::modeText(int mode)
{
    switch (mode) {
    case 0: return QStringLiteral("Any Mode");
    case 1: return QStringLiteral("VC Mode");
    case 2: return QStringLiteral("CC Mode");
    default: return {};
    }
}

QString ChannelDelegate::usageText(uint16_t flags)
{
    static const struct {
        uint16_t bit;
        const char* text;
    } kUsage[] = {{0x2, "Use Relative"},       {0x4, "Use File Template"}, {0x8, "Use for LockIn"},
                  {0x10, "Use for Wavelength"}, {0x40, "Use for Chirp"},    {0x80, "Use for Camera"},
                  {0x4000, "HT Inactive"}};
    QString text;
    // The table order is the priority, lowest first: flags 0x6 match the first two entries and
    // give "Use File Template". No match gives an empty text.
    for (const auto& u : kUsage) {
        if (flags & u.bit)
            text = QLatin1String(u.text);  // the last set bit wins
    }
    return text;
}

void ChannelDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Only an index below a parent is drawn, because the parent leads to the sequence. Leaving
    // before save() keeps save() and restore() paired.
    if (!index.isValid() || !index.parent().isValid())
        return;
    const Stim::ChannelRec* ch = Stim::recordOf<Stim::Channel>(index);
    const Stim::SequenceRec* seq = Stim::recordOf<Stim::Sequence>(index.parent());
    if (!ch || !seq)
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QFont font = QApplication::font();
    font.setWeight(50);
    p->setFont(font);
    const bool selected = option.state & QStyle::State_Selected;
    const QRect r = option.rect;
    // Selection overrides the fill but not the pen, so the solid or dotted outline still tells
    // whether write is set.
    QColor fill = selected ? QColor(255, 150, 150) : ch->write ? QColor(238, 238, 238) : QColor(Qt::white);
    QPen pen(QColor(50, 50, 50));
    pen.setStyle(ch->write ? Qt::SolidLine : Qt::DotLine);
    p->setPen(pen);
    p->setBrush(QBrush(fill, Qt::SolidPattern));

    const int h = r.height() - 6;
    p->drawEllipse(QRect(r.left() + 2, r.top() + 3, h, h));
    p->drawText(QRect(r.left() + 2, r.top() + 3, h, h), Qt::AlignCenter, QString::number(index.row() + 1));

    // The split is measured from x = 0 of the viewport. A row from 0 to 599 gives half = 299, an
    // output box from 32 to 295 and an input box from 301 to 595.
    const int half = r.right() / 2;
    const QFontMetrics fm(font);
    const QRect out(QPoint(r.left() + 32, r.top() + 2), QPoint(half - 4, r.bottom() - 2));
    if (selected) {
        // Stored before the mode test, so a selected channel without output stores mode 0 and
        // outBoxHit() refuses the click instead of using the mode of the row selected before.
        outRect = out;
        outKind = ch->daMode;
    }
    if (ch->daMode > 0) {
        p->drawRoundedRect(out, 5, 5);
        const int y = r.top() + 5;
        const int w = out.width() - 4;
        auto text = [&](int dx, const QString& t) {
            p->drawText(QRect(out.left() + dx, y, w, textHeight), Qt::AlignLeft | Qt::AlignVCenter, t);
        };
        const QString name = index.data(Stim::kOutNameRole).toString();
        text(10, fm.elidedText(nameWithUnit("Out: %1", "Out: %1 [%2]", name, fixedText(ch->daUnit, 8)),
                               Qt::ElideRight, w));
        text(modeX, modeText(ch->amplMode));
        if (ch->leakPulsesOn)
            text(leakX, QStringLiteral("P/%1").arg(seq->leaks));
        text(usageX, usageText(ch->flags));
    }

    const QRect in(QPoint(half + 2, r.top() + 2), QPoint(r.right() - 4, r.bottom() - 2));
    if (selected) {
        inRect = in;
        inKind = ch->adMode;
    }
    if (ch->adMode > 0) {
        p->drawRoundedRect(in, 5, 5);
        const int y = r.top() + 5;
        const int w = in.width() - 4;
        const QString name = index.data(Stim::kInNameRole).toString();
        p->drawText(QRect(in.left() + 10, y, w, textHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    fm.elidedText(nameWithUnit("In: %1", "In: %1 [%2]", name, fixedText(ch->adUnit, 8)),
                                  Qt::ElideRight, w));
        auto iconText = [&](const char* icon, int offset, const QString& t, int textWidth) {
            const int x = in.left() + offset;
            p->drawPixmap(QRect(x, y, iconWidth, iconHeight), QPixmap(QLatin1String(icon)));
            if (!t.isEmpty())
                p->drawText(QRect(x + 20, y, textWidth, textHeight), Qt::AlignLeft | Qt::AlignVCenter,
                            fm.elidedText(t, Qt::ElideRight, w));
        };
        if (ch->linkedChannel > 0)
            iconText(":/StimEditor/icons/link.png", linkX, QString::number(ch->linkedChannel), 60);
        if (ch->zeroSegment > 0)
            iconText(":/StimEditor/icons/zerosub1.png", zeroX, QString::number(ch->zeroSegment), 60);
        if (ch->compressFactor > 1)
            iconText(":/StimEditor/icons/compress.png", compressX, QStringLiteral("(%1)").arg(ch->compressFactor), 40);
        if (ch->compressFlags & 0x4)
            iconText(":/StimEditor/icons/filter.png", filterX, QString(), 0);
    }
    p->restore();
}

bool ChannelDelegate::inBoxHit(const QPoint& pt) const { return inKind > 0 && inRect.contains(pt); }
bool ChannelDelegate::outBoxHit(const QPoint& pt) const { return outKind > 0 && outRect.contains(pt); }

ChannelList::ChannelList(QWidget* parent) : QListView(parent), m_delegate(new ChannelDelegate(this))
{
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setStyleSheet(QStringLiteral("QListView {background-color: rgb(236, 255, 228);}"));
}

void ChannelList::mousePressEvent(QMouseEvent* event) { QListView::mousePressEvent(event); }

void ChannelList::mouseReleaseEvent(QMouseEvent* event)
{
    // Both rectangles come from the same paint and do not meet, so one release emits at most one
    // signal, and it goes out before the base class handles the release.
    if (m_delegate->inBoxHit(event->pos()))
        emit sigInChannelSelected();
    if (m_delegate->outBoxHit(event->pos()))
        emit sigOutChannelSelected();
    QListView::mouseReleaseEvent(event);
}
