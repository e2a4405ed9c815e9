// The colour-set editor of the Configuration window's colour page: named copies of the
// colour table in an editable list, a chart of the editable colours whose cells open a colour
// dialog, and the sets' storage in the program's settings file.
#pragma once

#include <QtCore/QList>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <functional>

#include "graphics/GraphicsWindow.h"

class ColorEdit;
class ListBox;
class QHBoxLayout;
class QSpacerItem;
class QToolButton;
class QVBoxLayout;
class Viewport;

// The form of the editor.
struct ColorEditForm {
    void setupUi(QWidget* editor);

    QVBoxLayout* verticalLayout;
    QHBoxLayout* horizontalLayout2;
    ListBox* ColorEdit_SetList;
    QToolButton* ColorEdit_Duplicate;
    QToolButton* ColorEdit_Delete;
    Viewport* colorsView;
};

// The chart scene: cells of the trace, trace-buffer and background colours; a completed
// left or middle click on a cell opens the colour dialog.
class myGraphicsWindow : public GraphicsWindow {
    Q_OBJECT
public:
    myGraphicsWindow(Viewport* view, ColorEdit* editor);
    ~myGraphicsWindow() override;

    void drawChart();
    void pickColor(QGraphicsItem* pressed);
    void setColorIndex(int index);

    ColorEdit* editor;
    QGraphicsItem* pressed = nullptr;

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    QList<QGraphicsItem*> m_chartItems;
};

class ColorEdit : public QWidget {
    Q_OBJECT
public:
    explicit ColorEdit(QWidget* parent);
    ~ColorEdit() override;

    void setSettingsFile(const QString& file) { settingsFile = file; }
    void setSettingsGroup(const QString& group) { settingsGroup = group; }
    void readSettings();
    void writeSettings();
    void refresh();
    void updateControls();
    void storeCurrentSet();

    // Answers the chart's colour requests: initial colour, parent, title; an invalid colour
    // means the user dismissed the dialog. Tests replace it.
    using ColorDialog = std::function<QColor(const QColor&, QWidget*, const QString&)>;
    static ColorDialog& colorDialog();

    // Makes the Configuration window's colour page hold this editor and drive it.
    static void installInConfiguration();

    // Table index of a chart cell; -1 for a combination that names no entry.
    static int tableIndex(const QByteArray& group, int cell);

    const QByteArray tracesGroup = "Traces";
    const QByteArray bufferGroup = "Trace Buffer";
    const QByteArray backgroundGroup = "Background";
    ColorEditForm* form;
    myGraphicsWindow* chart = nullptr;
    bool nameEdited = false;
    QString settingsFile;
    QString settingsGroup;
    QList<QList<QColor>> sets;

private slots:
    void setNameTextEdited(const QString& text);
    void setNameEdited();
    void loadColorSet(int index);
    void saveColorSet();
    void deleteColorSet();
};
