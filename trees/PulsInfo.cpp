/*
 * Turns a tree node into what a view shows for it: a text, a path name, a font and colours.
 * Setting the node computes the position indices and the text once and keeps them, while colours
 * and comments are read from the tree at each request. A label or number changed later therefore
 * shows only after another update.
 */
#include "trees/PulsInfo.h"

#include "trees/PulsTree.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QThread>

using namespace Puls;

void PulsInfo::setNode(TreeNode node)
{
    // The base class must hold the new node first, because update reads it back through node().
    TreeInfo::setNode(node);
    update();
}

void PulsInfo::update()
{
    groupIndex = seriesIndex = sweepIndex = traceIndex = 0;
    text.clear();
    TreeNode n = node();
    if (!n || Tree::nodeLevel(n) == 0)
        return;
    int32_t* indices[] = {nullptr, &groupIndex, &seriesIndex, &sweepIndex, &traceIndex};
    // Climbs from the node to just below the root, noting the position at each level. Trace 2 of
    // sweep 3 in series 1 of group 4 gives 4, 1, 3 and 2; levels below the node itself stay 0.
    for (TreeNode p = n; p && Tree::parentNode(p); p = Tree::parentNode(p)) {
        const int32_t lvl = Tree::nodeLevel(p);
        if (lvl >= 1 && lvl <= 4)
            *indices[lvl] = Tree::nodeIndex(p);
    }
    setText(Tree::nodeLabel(n));
}

void PulsInfo::setText(const QByteArray& label)
{
    text = label;
    TreeNode n = node();
    int32_t number = 0;
    // The number comes from the record, not from the position, so it can differ from the index in
    // pathName. A series labelled "IV" with SeriesCount 3 reads "IV: 3".
    switch (n ? level() : -1) {
    case 1: number = group(n)->GroupCount; break;
    case 2: number = series(n)->SeriesCount; break;
    case 3:
        number = sweep(n)->SweepCount;
        if (text.isEmpty())
            text = "sweep";
        break;
    case 4: number = trace(n)->TraceSlot; break;
    default: return;
    }
    text += ": " + QByteArray::number(number);
}

QString PulsInfo::pathName() const
{
    if (!node())
        return QString();
    static const char* const kNames[] = {"ROOT", "Group", "   Series", "      Sweep", "         Trace"};
    const int32_t lvl = level();
    if (lvl <= 0 || lvl > 4)
        return QString::fromLatin1(kNames[0]);
    QString name = QString::fromLatin1(kNames[lvl]);
    const int32_t indices[] = {groupIndex, seriesIndex, sweepIndex, traceIndex};
    // One index is added per level down to the node's own: a series at position 2 of group 1 ends
    // in "Series_1_2".
    for (int i = 0; i < lvl; ++i)
        name += QLatin1Char('_') + QString::number(indices[i]);
    return name;
}

QString PulsInfo::pathText() const
{
    return pathName() + QLatin1String(": ") + Tree::labelString(text);
}

QString PulsInfo::commentText() const
{
    TreeNode n = node();
    switch (n ? level() : -1) {
    case 0: return QString::fromLatin1(FieldText(root(n)->RootText));
    case 1: return QString::fromLatin1(FieldText(group(n)->Comment));
    case 2: return QString::fromLatin1(FieldText(series(n)->Comment));
    default: return QString();
    }
}

void PulsInfo::forceLabel()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Nothing is written on the application's own thread; only a call from another thread changes
    // the label.
    if (!node() || (app && QThread::currentThread() == app->thread()))
        return;
    // Cuts off the number that setText added, so "IV: 3" gives back "IV". An unlabelled sweep gets
    // the label "sweep" this way.
    const int colon = text.indexOf(':');
    Tree::setNodeLabel(node(), (colon < 0 ? text : text.left(colon)).left(31));
}

QVariant PulsInfo::displayData() const
{
    return Tree::labelString(text);
}

QVariant PulsInfo::font() const
{
    return QFont(QStringLiteral("Arial"), 10, level() == 2 ? 75 : 50);
}

QVariant PulsInfo::background() const
{
    // Tested before the mark, so a marked reference series keeps the reference colour.
    if (node() && node() == PulsTree::referenceSeries)
        return QBrush(QColor(65, 105, 225, 255));
    if (Tree::nodeMarked(node()))
        return QBrush(QColor(244, 164, 96, 127));
    return QBrush();
}

QVariant PulsInfo::foreground() const
{
    const bool marked = Tree::nodeMarked(node());
    if (node() && level() == 4) {
        // The colour link counts slots from 0, the record from 1: TraceSlot 1 asks for colour 0.
        // Without the link traces are black.
        const int32_t slot = trace(node())->TraceSlot - 1;
        QColor c = PulsTree::links().traceColor ? QColor::fromRgba(PulsTree::links().traceColor(slot))
                                                : QColor(Qt::black);
        return marked ? c.lighter() : c;
    }
    const bool white = marked || (node() && node() == PulsTree::referenceSeries);
    return QColor(white ? Qt::white : Qt::black);
}

QMap<int, QVariant> PulsInfo::itemData() const
{
    QMap<int, QVariant> map;
    map.insert(Qt::DisplayRole, displayData());
    map.insert(Qt::UserRole + 1, toVariant());
    map.insert(Qt::FontRole, font());
    map.insert(Qt::BackgroundRole, background());
    map.insert(Qt::ForegroundRole, foreground());
    return map;
}
