#pragma once
// The two Graph Layout windows: each shows the online graphs its graph selector names in a
// pane of views, tiled in one of four arrangements, under a bar with the readout of the last
// click into a graph, the Wipe button for the window's graphs and the tweak button that shows
// the selector and the tiling buttons. The selector shares its control key with the analysis
// editor's strip of the same layout, so both show one value; the editor decides the layouts.
// One class serves both windows, "Analysis1" and "Analysis2" (the command layer registers
// direct descendants of CoreDialog only): the first keeps its tiling over a restart, the second
// starts as a grid filled column by column every time.
#include "app/CoreDialog.h"

#include <QtCore/QByteArray>

#include <cstdint>

class ActionPool;
class GraphPane;
class MultiCheck;
class QButtonGroup;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QVBoxLayout;
class QWidget;

class GraphLayoutWindow : public CoreDialog {
    Q_OBJECT
public:
    enum Tiling { AlignCol = 0, AlignGridV = 1, AlignGridH = 2, AlignRow = 3 };

    // `layout` 1 or 2.
    GraphLayoutWindow(ActionPool* program, int layout);
    ~GraphLayoutWindow() override;

    int layoutNumber() const { return m_layout; }
    QByteArray selectorKey() const;
    GraphPane* pane() const { return m_pane; }
    // The mode the pane tiles in.
    int tiling() const;

    // The form.
    QGridLayout* dialogGrid = nullptr;
    QVBoxLayout* mainLayout = nullptr;
    QWidget* bar = nullptr;
    QHBoxLayout* barLayout = nullptr;
    QWidget* expansion = nullptr;
    QGridLayout* panelLayout = nullptr;
    MultiCheck* selector = nullptr;
    QLineEdit* readout = nullptr;
    QToolButton* alignButtons[4] = {};
    QToolButton* wipeButton = nullptr;
    QToolButton* setupButton = nullptr;
    QButtonGroup* alignment = nullptr;
    // Stands in the pane's place while the layout holds no graph.
    QLabel* emptyNote = nullptr;

signals:
    void sigTouch(int graph);
    void sigCntxt(QMenu* menu, int graph);

public slots:
    void showFront() override;
    void readSettings() override;
    void writeSettings() override;
    void initGUI() override;
    void syncLayout(const QByteArray& name);
    void syncPane();
    void syncCheck(uint16_t mask);
    void showSetup(bool on);
    void evalAlign(int mode);
    // Layout 1: checks the tiling button of `mode` without re-tiling the pane.
    void syncAlign(int mode);

private:
    void buildForm();
    void showEmptyNote();
    // Sizes the window to hold its views at their minimum size.
    void fitViews();

    int m_layout;
    GraphPane* m_pane = nullptr;
    bool m_guiReady = false;
};
