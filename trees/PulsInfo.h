#pragma once
// The recording tree's node accessor: the node's positions on its path and its display text,
// for the data-tree window's model and for marking by name.
#include "trees/TreeInfo.h"

#include <QByteArray>
#include <QMap>
#include <QString>

class PulsInfo : public TreeInfo
{
public:
    PulsInfo() = default;
    explicit PulsInfo(TreeNode node) { PulsInfo::setNode(node); }

    void setNode(TreeNode node) override;
    void update();
    void setText(const QByteArray& label);
    QString pathName() const;
    QString pathText() const;
    int32_t indexCode() const { return traceIndex + 10 * sweepIndex + 100 * seriesIndex + 1000 * groupIndex; }
    QString commentText() const;
    // Off the main thread only: the node's label becomes the text before its first ":".
    void forceLabel();

    QMap<int, QVariant> itemData() const;
    QVariant displayData() const;
    QVariant font() const;
    QVariant background() const;
    QVariant foreground() const;

    int32_t groupIndex = 0;
    int32_t seriesIndex = 0;
    int32_t sweepIndex = 0;
    int32_t traceIndex = 0;
    QByteArray text;
};
