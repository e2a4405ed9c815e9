#pragma once
// The item model of the stimulus editor's views: one top-level row per sequence, the current
// sequence's channels as its children and their segments below, each row carrying its record.
// Rows move by drag and drop only inside the running program: a drag carries this run's
// token and the dragged rows, never a record address.
#include <QtGui/QStandardItemModel>

class StimModel : public QStandardItemModel {
    Q_OBJECT
public:
    StimModel(const QString& mimeType, QObject* parent = nullptr);

    QString mimeType() const { return m_mime; }
    QStringList mimeTypes() const override { return {m_mime}; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    // While off, sequence rows (the top level) can be neither dragged nor dropped on, nor
    // moved by a drop; the rows below them keep their own flags.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void setDragEnabled(bool on) { m_dragEnabled = on; }
    bool dragEnabled() const { return m_dragEnabled; }

    // The token of this run; a drag that does not carry it came from elsewhere.
    static quint64 runToken();
    // The dragged row and the row of its parent (-1 for a top-level row); false for data
    // that is not a drag of this run.
    bool decode(const QMimeData* data, int& row, int& parentRow) const;
    bool decode(const QMimeData* data, int& row, QModelIndex& parent) const;
    // True when a row dropped under `parent` in front of `row` would stand behind a
    // continuous segment, which must stay its channel's last.
    bool refuseDrop(const QModelIndex& parent, int row) const;

signals:
    // A row was dropped: `from` is its old row, `to` the row it now stands at.
    void sigRowMoved(const QModelIndex& parent, int from, int to);

private:
    bool dropTarget(const QMimeData* data, int row, const QModelIndex& parent, int& from, QModelIndex& source,
                    int& insertBefore) const;

    QString m_mime;
    bool m_dragEnabled = true;
};
