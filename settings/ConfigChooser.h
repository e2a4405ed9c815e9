#pragma once
// The small modal dialog that picks the settings file at start (when more than
// one is there) and names a new one when the settings are saved under a new name.
#include <QDialog>
#include <QDir>

class QItemSelectionModel;
class QLineEdit;
class QListView;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QStringListModel;

class ConfigChooser : public QDialog {
    Q_OBJECT
public:
    enum Mode { SaveMode = 0, LoadMode = 1 };

    ConfigChooser();

    // None: false, the path is kept. One: its path, silently. Several: the dialog.
    bool selectAtStart(QString& path);
    // The save dialog; on true path holds the new file's absolute path.
    bool saveAs(QString& path);
    QString description() const;
    // Re-reads the settings names of the settings folder.
    void refresh();
    bool choose(int mode, QString& path);
    int mode() const { return m_mode; }

    // A name the save dialog accepts: not empty, no folder separators.
    static bool validName(const QString& name);

public slots:
    void setComment(const QString& text);
    void saveClicked();
    void updateEdit(const QModelIndex& current, const QModelIndex& previous);
    bool selectExisting(const QString& text);
    void react2xClicked(const QModelIndex& index);
    void selectionChanged(const QModelIndex& current, const QModelIndex& previous);

private:
    QString absolutePath(QString name) const;

    QListView* m_fileList;
    QLineEdit* m_enterName;
    QPlainTextEdit* m_description;
    QPushButton* m_useDef;
    QPushButton* m_cancel;
    QPushButton* m_save;
    QPushButton* m_load;
    QStringListModel* m_model;
    QItemSelectionModel* m_selection;
    QDir m_dir;
    int m_mode = LoadMode;
};
