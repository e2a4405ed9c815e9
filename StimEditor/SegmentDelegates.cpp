/*
 * Draws the segment cards, edits and formats the cells of the parameter table, draws the drop
 * marker and lays out the duplicate dialog. A card takes two steps: cardTexts formats the strings
 * from the segment record and its parent channel record, then paint places them and chooses the
 * icon by whether a level increment text came back. The table delegates pass what they read
 * through nameOf and valueOf, which replace blank names and unusable numbers before they are
 * stored or shown.
 */
#include "StimEditor/SegmentDelegates.h"

#include "StimEditor/StimTypes.h"
#include "app/DragBox.h"
#include "base/Decode.h"
#include "base/NumberParse.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <cmath>
#include <limits>

namespace {

QString eng(double v) { return QString::fromLatin1(Decode::engineering(v, 6, true)).trimmed(); }

// The length is bounded at 8 because a full unit field need not end in a zero byte.
QString unitOf(const Stim::ChannelRec* ch) { return QString::fromLatin1(ch->daUnit, int(qstrnlen(ch->daUnit, 8))); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Segment cards

SegmentDelegate::SegmentDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    // The order matters: iconIndex takes the segment class as the position and adds 6 when there
    // is an increment, so class 1 with an increment uses entry 7, "ramp_incr". Class 2 has the
    // same picture in both halves.
    static const char* const kIcons[] = {
        "constant", "ramp", "continuous", "sine", "square", "chirp",
        "const_incr", "ramp_incr", "continuous", "sine_incr", "square_incr", "chirp_incr"};
    for (const char* name : kIcons)
        icons.emplace_back(QBitmap(QStringLiteral(":/StimEditor/bmps/%1.bmp").arg(QLatin1String(name))));
}

QSize SegmentDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {120, 100}; }

int SegmentDelegate::iconIndex(int segClass, double voltIncrement)
{
    if (segClass < 0 || segClass > 5)
        return -1;
    // A NaN increment counts as an increment, as it does in cardTexts.
    return voltIncrement != 0 || std::isnan(voltIncrement) ? segClass + 6 : segClass;
}

SegmentDelegate::CardTexts SegmentDelegate::cardTexts(const QModelIndex& index)
{
    CardTexts t;
    const Stim::SegmentRec* seg = Stim::recordOf<Stim::Segment>(index);
    const Stim::ChannelRec* ch = Stim::recordOf<Stim::Channel>(index.parent());
    // Without both records all texts stay empty.
    if (!seg || !ch)
        return t;
    // Source 1 takes the level from the channel's holding and ignores the segment's own voltage;
    // the card shows such a level in bold.
    double level = seg->voltSource == 1 ? ch->holding : seg->voltage;
    double dV = seg->voltInc;
    // With these mode settings and stimulus scaling on, the stored numbers are in units of 1e-9: a
    // stored 50 is formatted as 5e-8, followed by the channel's unit.
    if (ch->amplMode == 2 && ch->daMode == 1 && (ch->flags & Stim::ChannelFlag::StimScale)) {
        level *= 1e-9;
        dV *= 1e-9;
    }
    const QString unit = unitOf(ch);
    const bool wavelength = ch->flags & Stim::ChannelFlag::Wavelength;
    auto levelText = [&](double v) {
        // The cast cuts the fraction, so a wavelength of 450.7 shows as 450.
        return wavelength ? QString::fromLatin1(Decode::integer(int32_t(v), 0)) : eng(v);
    };
    t.level = levelText(level) + unit;
    t.bold = seg->voltSource == 1;
    t.duration = eng(seg->duration) + QLatin1Char('s');
    // An empty text is the sign for "no increment": paint uses it both to leave out the line and
    // to select the plain icon.
    if (dV != 0 || std::isnan(dV))
        t.levelIncrement = QStringLiteral("Incr. ") + levelText(dV) + unit;
    if (seg->durInc != 0)
        t.durationIncrement = QStringLiteral("Incr. ") + eng(seg->durInc) + QLatin1Char('s');
    return t;
}

void SegmentDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // An index without a parent is not a segment and gets no card.
    if (!index.isValid() || !index.parent().isValid())
        return;
    const Stim::SegmentRec* seg = Stim::recordOf<Stim::Segment>(index);
    const Stim::ChannelRec* ch = Stim::recordOf<Stim::Channel>(index.parent());
    if (!seg || !ch)
        return;
    // The view shares this painter among its items, so pen, brush, font and render hints must be
    // restored at the end; the early returns stand before the save.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QFont font = QApplication::font();
    font.setWeight(50);
    p->setFont(font);
    const QRect cell = option.rect;
    const QRect R = cell.adjusted(2, 1, -4, -2);
    const bool selected = option.state & QStyle::State_Selected;
    // Kept for inSelectedCell, and mutable because paint is const. It holds the card rectangle
    // last painted as selected, in the coordinates of that paint.
    if (selected)
        selectedRect = R;
    // Selection outranks the storage colour. Segments with storeKind 1 are grey with a solid
    // outline, others white with a dotted one; the outline still tells them apart when selected.
    const QColor fill = selected ? QColor(255, 150, 150) : seg->storeKind == 1 ? QColor(238, 238, 238) : QColor(Qt::white);
    QPen pen(Qt::black);
    pen.setStyle(seg->storeKind == 1 ? Qt::SolidLine : Qt::DotLine);
    p->setPen(pen);
    p->setBrush(fill);
    p->drawRoundedRect(R, 5, 5);

    const CardTexts t = cardTexts(index);
    // iconIndex only asks whether the increment is zero, so 1.0 serves for whatever value the text
    // was made from.
    const int icon = iconIndex(seg->segClass, t.levelIncrement.isEmpty() ? 0.0 : 1.0);
    if (icon >= 0 && size_t(icon) < icons.size()) {
        // A bitmap has no colours of its own: its set bits take the pen colour, and the
        // transparent background mode lets the card's fill show through the rest.
        p->setPen(Qt::blue);
        p->setBackgroundMode(Qt::TransparentMode);
        p->drawPixmap(QRect(cell.left() + 30, cell.top() + 5, 60, 30), icons[size_t(icon)]);
    }
    p->setPen(Qt::darkGray);
    p->drawText(QRect(cell.left() + 10, cell.top() + 4, cell.width() - 4, 12), Qt::AlignLeft | Qt::AlignVCenter,
                QString::number(index.row() + 1));
    p->setPen(Qt::black);
    const QFontMetrics fm(font);
    // Draws one line of text, 14 pixels high, dy pixels below the top of the cell. Only the
    // increment lines are elided, as their prefix makes them the longest.
    auto centred = [&](int dy, const QString& s, bool elide) {
        const QRect r(cell.left() + 2, cell.top() + dy, cell.width() - 4, 14);
        p->drawText(r, Qt::AlignCenter, elide ? fm.elidedText(s, Qt::ElideRight, r.width()) : s);
    };
    QFont levelFont = font;
    levelFont.setWeight(t.bold ? 75 : 50);
    p->setFont(levelFont);
    centred(39, t.level, false);
    p->setFont(font);
    centred(54, t.duration, false);
    if (!t.levelIncrement.isEmpty())
        centred(74, t.levelIncrement, true);
    if (!t.durationIncrement.isEmpty())
        centred(89, t.durationIncrement, true);
    // The mark rows are 0-based, while the slots that set them take segment numbers from 1. X sits
    // left and Y right, so one card can carry both.
    const QRect band(R.left() + 5, R.bottom() - 16, R.width() - 10, 14);
    if (index.row() == markXRow)
        p->drawText(band, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("X"));
    if (index.row() == markYRow)
        p->drawText(band, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Y"));
    p->restore();
}

// ---------------------------------------------------------------------------------------------
// Parameter names

QString LineEditDelegate::nameOf(const QString& typed, int column)
{
    // Only the test trims: typed text keeps its outer spaces, while blanks in column 2 give "p3".
    return typed.trimmed().isEmpty() ? QStringLiteral("p%1").arg(column + 1) : typed;
}

QWidget* LineEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* e = new QLineEdit(parent);
    e->setFrame(false);
    // The limit also holds for text set by setEditorData, so a longer name is shortened once it is
    // opened and committed.
    e->setMaxLength(32);
    return e;
}

void LineEditDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    static_cast<QLineEdit*>(editor)->setText(index.data(Qt::EditRole).toString());
}

void LineEditDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    model->setData(index, nameOf(static_cast<QLineEdit*>(editor)->text(), index.column()), Qt::EditRole);
}

void LineEditDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

// ---------------------------------------------------------------------------------------------
// Parameter values

double DragDelegate::valueOf(const QString& text)
{
    // Starting from 0 gives a defined result when the parser writes nothing; infinities and NaN
    // become 0 as well.
    double v = 0;
    TextToReal(text.toUtf8(), &v);
    return std::isfinite(v) ? v : 0;
}

QWidget* DragDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* box = new DragBox(parent);
    box->setFrame(false);
    box->setNumberMode(DragBox::Engineering);
    box->setMyDigits(6);
    // The full finite range keeps the box from clamping a stored value when the editor opens.
    box->setRange(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    box->setStepSize(1e-15);
    return box;
}

QString DragDelegate::displayText(const QVariant& value, const QLocale&) const
{
    return eng(valueOf(value.toString()));
}

void DragDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    static_cast<DragBox*>(editor)->setValue(valueOf(index.data(Qt::EditRole).toString()));
}

void DragDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* box = static_cast<DragBox*>(editor);
    // Text still being typed is taken over first, as with Qt's spin boxes; otherwise value() could
    // give the number from before the edit.
    box->interpretText();
    model->setData(index, box->value(), Qt::EditRole);
}

void DragDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

// ---------------------------------------------------------------------------------------------
// Drop position

// A proxy owns the style it wraps: the application's style is wrapped by name of none, so
// that it outlives the views.
StimDropIndicator::StimDropIndicator(QStyle* style)
    : QProxyStyle(style == QApplication::style() ? nullptr : style)
{
}

// Replaces the drop marker of list views and hands all other elements to the wrapped style.
void StimDropIndicator::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* p,
                                      const QWidget* widget) const
{
    if (element != PE_IndicatorItemViewItemDrop) {
        QProxyStyle::drawPrimitive(element, option, p, widget);
        return;
    }
    const auto* view = qobject_cast<const QListView*>(widget);
    const QRect R = option->rect;
    if (!view)
        return;
    // The item under the centre of the rectangle decides the shape of the marker; over empty space
    // nothing is drawn.
    const QModelIndex index = view->indexAt(R.center());
    if (!index.isValid())
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QColor c = option->palette.color(QPalette::Text);
    p->setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QColor fill = c;
    fill.setAlpha(50);
    p->setBrush(fill);
    // An item without a parent gets a horizontal line along its top edge. The offsets of 5 here
    // and below equal the circle's radius, so each line starts at the rim and not inside the
    // circle.
    if (!index.parent().isValid()) {
        p->drawEllipse(R.topLeft(), 5, 5);
        p->drawLine(R.topLeft() + QPoint(5, 0), R.topRight());
    } else if (R.width() == 0) {
        // A rectangle of no width is a gap between neighbours, marked by a vertical line.
        p->drawEllipse(R.topLeft(), 5, 5);
        p->drawLine(R.topLeft() + QPoint(0, 5), R.bottomLeft());
    } else {
        // A rectangle with a width covers an item; its marker stands one pixel left of it.
        const QPoint top(R.left() - 1, R.top());
        p->drawEllipse(top, 5, 5);
        p->drawLine(top + QPoint(0, 5), QPoint(R.left() - 1, R.bottom()));
    }
    p->restore();
}

// ---------------------------------------------------------------------------------------------
// Duplicate dialog

DuplicateSegments::DuplicateSegments(QWidget* parent, int segments) : QDialog(parent)
{
    setObjectName(QStringLiteral("DuplicateSegments"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("How many Segments do you want to duplicate and how often ?"), this), 0,
                    0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("How many:"), this), 1, 0);
    howMany = new QSpinBox(this);
    howMany->setObjectName(QStringLiteral("howMany"));
    // qMax keeps the range valid for 0 segments, when only 1 can be chosen.
    howMany->setRange(1, qMax(1, segments));
    howMany->setValue(1);
    grid->addWidget(howMany, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("How often:"), this), 2, 0);
    howOften = new QSpinBox(this);
    howOften->setObjectName(QStringLiteral("howOften"));
    howOften->setRange(1, 1000);
    howOften->setValue(1);
    grid->addWidget(howOften, 2, 1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    grid->addWidget(cancel, 3, 0);
    grid->addWidget(ok, 3, 1);
    // The dialog changes no segments itself; the answer is read from the two public spin boxes.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
