#pragma once
// The item model behind the editable lists of the pool editors: top-level rows can be
// moved by drag and drop, and edits of top-level items are reported.
#include <QStandardItemModel>

class ListModel : public QStandardItemModel {
    Q_OBJECT
public:
    explicit ListModel(QObject* parent = nullptr);

    QString format;        // MIME type of the drag payload, set by the subclass
    int lockedRow = 0;
    int dragRow = -1;
    int dropRow = -1;
    bool dragEnabled = true;
    bool dropped = false;

    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    virtual bool refuseDrop(const QModelIndex& parent, int row);
    int takeDragRow();

signals:
    void sigDataChanged(const QModelIndex& index);
};
