/*
 * Shows one graph entry as a group box with two function lists, a warning icon and a painted
 * marker swatch. Both lists share the editor's item model and are rooted at one method's row, so
 * their rows are that method's functions. A choice in a list is reported through sigChangeAxis and
 * a click on the swatch through sigEditMarker; the entry itself stores nothing in the method. The
 * set calls for the lists announce the change, while the sync calls follow the data silently.
 * Marker settings are only stored until setMarkColor asks for a repaint, so it should come last.
 */
#include "analysis/OnlEntry.h"

#include "analysis/OnlModel.h"
#include "app/ListBox.h"
#include "graphics/DataItem.h"
#include "graphics/TraceColor.h"

#include <QtCore/QSignalBlocker>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

MarkLabel::MarkLabel(QWidget* parent) : QLabel(parent)
{
    setFrameShape(QFrame::Box);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setFixedWidth(20);
    setMinimumHeight(60);
    setAlignment(Qt::AlignBottom | Qt::AlignHCenter);
}

// The click counts on release, for any mouse button, and is not passed on to QLabel.
void MarkLabel::mouseReleaseEvent(QMouseEvent*) { emit sigMarkClicked(); }

void MarkLabel::paintEvent(QPaintEvent* e)
{
    {
        // The inner block ends this painter before QLabel::paintEvent paints the same widget,
        // since a widget takes only one active painter at a time. QLabel then draws the frame and
        // text over the swatch.
        QPainter p(this);
        const int w = width(), h = height();
        // The radius is the full height although the centre is in the middle, so the edges show a
        // blend and not the pure colour: at 20 by 60 a corner is about 32 away, a little over half
        // of 60.
        QRadialGradient gradient(QPointF(w / 2.0, h / 2.0), h);
        gradient.setColorAt(0, TraceColor::colorOf(62));
        gradient.setColorAt(1, color);
        p.fillRect(0, 0, w, h, gradient);
        // Kinds beyond the last marker shape have no outline.
        if (markKind != 0 && markKind <= 27) {
            // Sizes below 2 are drawn as 2, so a marker with size 0 stays visible. Kind 0 draws
            // none.
            QPainterPath path = markerPath(int(markKind), markSize < 2 ? 2 : markSize);
            path.translate(w / 2.0, h / 2.0);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(color, 1, Qt::SolidLine));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
    }
    setText(traceColorMark ? QStringLiteral("Tr") : QString());
    QLabel::paintEvent(e);
}

OnlEntry::OnlEntry(int index, QAbstractItemModel* model, QWidget* parent) : QGroupBox(parent), m_index(index)
{
    // Registered by name so that the axis argument of sigChangeAxis can also travel through queued
    // connections.
    qRegisterMetaType<GraphType::Axis>("GraphType::Axis");
    setCheckable(true);
    setChecked(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    column = new QVBoxLayout();
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(2);
    yBox = new ListBox(this);
    yBox->setToolTip(tr("Y Axis Function"));
    vsLabel = new QLabel(tr("vs."), this);
    QFont small = vsLabel->font();
    small.setPixelSize(10);
    vsLabel->setFont(small);
    vsLabel->setAlignment(Qt::AlignHCenter);
    xBox = new ListBox(this);
    xBox->setToolTip(tr("X Axis Function"));
    column->addWidget(yBox);
    column->addWidget(vsLabel);
    column->addWidget(xBox);
    mark = new MarkLabel(this);
    warnIcon = new QLabel(this);
    QPixmap warning(QStringLiteral(":/warning.png"));
    // If the resource has no picture, the style's own warning icon is used.
    if (warning.isNull())
        warning = style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16);
    warnIcon->setPixmap(warning.scaled(16, 16));
    warnIcon->setFixedSize(16, 16);
    warnIcon->hide();
    row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(6);
    row->addWidget(warnIcon);
    row->addLayout(column);
    row->addWidget(mark);
    connect(mark, &MarkLabel::sigMarkClicked, this, &OnlEntry::sigEditMarker);
    connect(xBox, &QComboBox::currentTextChanged, this, &OnlEntry::xIndexChanged);
    connect(yBox, &QComboBox::currentTextChanged, this, &OnlEntry::yIndexChanged);
    connect(this, &QGroupBox::toggled, this, &OnlEntry::expand);
    // The model comes last, when both boxes exist. Filling them may emit sigChangeAxis, but nobody
    // outside can be connected yet.
    setModel(model);
}

void OnlEntry::expand(bool on)
{
    // The warning icon is left out here, because its visibility is decided by setInvalid.
    for (QWidget* w : {static_cast<QWidget*>(xBox), static_cast<QWidget*>(yBox), static_cast<QWidget*>(vsLabel),
                       static_cast<QWidget*>(mark)})
        w->setVisible(on);
}

void OnlEntry::setModel(QAbstractItemModel* model)
{
    m_model = model;
    // A root from the former model means nothing in the new one, so functionAt returns null until
    // setRootModelIndex has been called.
    m_root = QModelIndex();
    if (!model)
        return;
    xBox->setModel(model);
    yBox->setModel(model);
}

void OnlEntry::setRootModelIndex(const QModelIndex& index)
{
    // Kept as a persistent index, so it still points at the same method when rows above it are
    // added or removed.
    m_root = index;
    xBox->setRootModelIndex(index);
    yBox->setRootModelIndex(index);
}

void OnlEntry::xIndexChanged(const QString& text) { emit sigChangeAxis(text, GraphType::Axis::X); }
void OnlEntry::yIndexChanged(const QString& text) { emit sigChangeAxis(text, GraphType::Axis::Y); }

void OnlEntry::setInvalid(bool invalid)
{
    // An unchecked entry is not plotted, so its pair of functions gives no warning.
    const bool shown = invalid && isChecked();
    warnIcon->setVisible(shown);
    setToolTip(shown ? tr("This combination of X fn and Y fn is invalid !")
                     : tr("Modify Entry Properties (Color, Marker, ...)"));
}

void OnlEntry::setXIndex(int r) { xBox->setCurrentIndex(r); }
void OnlEntry::setYIndex(int r) { yBox->setCurrentIndex(r); }
void OnlEntry::syncXIndex(int r)
{
    // The row is set to follow the data. Without the blocker, it would be reported as a choice of
    // the user through sigChangeAxis.
    const QSignalBlocker block(xBox);
    xBox->syncIndex(r);
}

void OnlEntry::syncYIndex(int r)
{
    const QSignalBlocker block(yBox);
    yBox->syncIndex(r);
}
int OnlEntry::xRow() const { return xBox->currentRow(); }
int OnlEntry::yRow() const { return yBox->currentRow(); }

TreeNode OnlEntry::functionAt(int r) const
{
    if (!m_model || !m_root.isValid() || r < 0)
        return nullptr;
    const QModelIndex i = m_model->index(r, 0, m_root);
    // The function comes from the pointer that the editor stores in each function item; an item
    // without a row there gives null.
    return i.isValid() ? OnlModel::functionFromVariant(i.data(Onl::kFunctionRole)) : nullptr;
}

TreeNode OnlEntry::xFunction() const { return functionAt(xRow()); }
TreeNode OnlEntry::yFunction() const { return functionAt(yRow()); }

void OnlEntry::setTraceColorMark(bool on) { mark->traceColorMark = on; }

void OnlEntry::setMarker(uint8_t kind, int size)
{
    mark->markKind = kind;
    mark->markSize = size;
}

void OnlEntry::setMarkColor(const QColor& c)
{
    mark->color = c;
    mark->update();
}
