/*
 * Lets item rows carry pointers to solution and chemical records, and governs how those rows are
 * edited, dragged and shown. The pointer types are registered with Qt together with stream
 * operators, because a variant of a custom type needs them to pass through a data stream. A drag
 * is remembered when its data is packed and compared when it is dropped, so only a move begun in
 * the same model gets through. The concentration delegate takes its number format from one
 * function for both the editor and the displayed text, and writes the edited value back as rounded
 * text.
 */
#include "devices/SolModel.h"

#include "app/PointerStream.h"

#include "app/DragBox.h"
#include "app/DragEdit.h"

#include <QtCore/QMimeData>
#include <QtGui/QPainter>
#include <QtWidgets/QStyleOption>

using PointerStream::readNothing;
using PointerStream::writePointer;

namespace Sol {

QDataStream& operator<<(QDataStream& s, const Solution& p) { return writePointer(s, p); }
QDataStream& operator>>(QDataStream& s, Solution& p) { return readNothing(s, p); }
QDataStream& operator<<(QDataStream& s, const Chemical& p) { return writePointer(s, p); }
QDataStream& operator>>(QDataStream& s, Chemical& p) { return readNothing(s, p); }

void registerMetaTypes()
{
    // The static local is initialised once per process, so each further model that calls this
    // registers nothing again.
    static const bool once = [] {
        qRegisterMetaType<Solution>("Sol::Solution");
        qRegisterMetaType<Chemical>("Sol::Chemical");
        qRegisterMetaTypeStreamOperators<Solution>("Sol::Solution");
        qRegisterMetaTypeStreamOperators<Chemical>("Sol::Chemical");
        return true;
    }();
    Q_UNUSED(once);
}

SolutionRec* solutionOf(const QModelIndex& index)
{
    const QVariant v = index.isValid() ? index.data(kPointerRole) : QVariant();
    // The type is compared first, so an item that carries a chemical gives null here, and so does
    // an invalid index through its empty variant.
    return v.userType() == qMetaTypeId<Solution>() ? v.value<Solution>() : nullptr;
}

ChemicalRec* chemicalOf(const QModelIndex& index)
{
    const QVariant v = index.isValid() ? index.data(kPointerRole) : QVariant();
    return v.userType() == qMetaTypeId<Chemical>() ? v.value<Chemical>() : nullptr;
}

QString concentrationText(double value) { return QStringLiteral("%1").arg(value, 0, 'g', 6); }

}  // namespace Sol

// ---------------------------------------------------------------------------------------------

SolModel::SolModel(QObject* parent) : ListModel(parent)
{
    Sol::registerMetaTypes();
}

Qt::ItemFlags SolModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags base = ListModel::flags(index);
    // The parent test leaves a chemical row with the same row number editable; only the top-level
    // row loses its edit, drag and drop flags.
    if (!index.parent().isValid() && index.row() == lockedRow)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return base | Qt::ItemIsEditable;
}

bool SolModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Stored before the signal goes out, so a slot that reads the index finds the new value.
    const bool ok = ListModel::setData(index, value, role);
    if (role == Qt::EditRole && index.parent().isValid())
        emit sigChemChanged(index);
    return ok;
}

bool SolModel::refuseDrop(const QModelIndex& parent, int row)
{
    // Only solutions move, and never in front of "No Solution".
    return parent.isValid() || row <= lockedRow;
}

QMimeData* SolModel::mimeData(const QModelIndexList& indexes) const
{
    QMimeData* data = ListModel::mimeData(indexes);
    m_ownDrag = data;
    return data;
}

bool SolModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                            const QModelIndex& parent)
{
    // The null test is needed because m_ownDrag is a QPointer and turns null once the drag's data
    // is deleted; a null argument would then compare equal.
    if (!data || data != m_ownDrag.data())
        return false;
    // The pointers of the inserted row read back as null (see readNothing); the editor
    // attaches the records of its working tree once the move is done.
    return ListModel::dropMimeData(data, action, row, column, parent);
}

// ---------------------------------------------------------------------------------------------

void DragBoxDelegate::setFormat(DragBox* box)
{
    box->setRange(0, 10000);
    box->setSuffix(QStringLiteral("M"));
    box->setStepSize(1e-14);
    box->setMyDigits(8);
    box->setNumberMode(DragBox::Engineering);
}

QWidget* DragBoxDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* box = new DragBox(parent);
    // The table ends the edit itself; the box must not drop its focus first.
    disconnect(box, &QAbstractSpinBox::editingFinished, box, nullptr);
    box->setFrame(false);
    setFormat(box);
    if (box->dragEdit())
        box->dragEdit()->setDragEnabled(false);
    return box;
}

void DragBoxDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<DragBox*>(editor))
        box->setValue(index.data(Qt::EditRole).toDouble());
}

void DragBoxDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* box = qobject_cast<DragBox*>(editor);
    if (!box || !model)
        return;
    // Takes in typed text that the box has not yet turned into its value.
    box->interpretText();
    model->setData(index, Sol::concentrationText(box->value()), Qt::EditRole);
}

void DragBoxDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex&) const
{
    if (editor)
        editor->setGeometry(option.rect);
}

QString DragBoxDelegate::displayText(const QVariant& value, const QLocale&) const
{
    DragBox box;
    box.blockSignals(true);
    setFormat(&box);
    box.setValue(value.toDouble());
    return box.text();
}

// ---------------------------------------------------------------------------------------------

void SolDropIndicator::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const
{
    if (element != PE_IndicatorItemViewItemDrop || !option || !painter) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QRect r = option->rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor c = option->palette.color(QPalette::Text);
    painter->setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QColor fill = c;
    fill.setAlpha(50);
    painter->setBrush(QBrush(fill, Qt::SolidPattern));
    painter->drawEllipse(r.topLeft(), 5, 5);
    // Starts at the ring's edge: with radius 5 and the row's left at x = 20, the ring spans 15 to
    // 25 and the line begins at 25.
    painter->drawLine(r.topLeft() + QPoint(5, 0), r.topRight());
    painter->restore();
}
