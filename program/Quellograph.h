#pragma once
// The main program class: the program object with the program settings, the functions data
// base, the Control window, the menus, the windows of the program and their wiring, the ring
// in which the windows follow one another and the question for a data file after start.
// It lives above every folder because it builds the settings and the windows of them all.
#include "app/Control.h"
#include "app/CoreProgram.h"
#include "settings/Setup.h"

#include <QPointer>

class Bundle;
class ErrorLog;
class KeyEdit;
class GraphLayoutWindow;
class Notebook;
class Printer;
class OnlEdit;
class OnlGraph;
class ProtEditor;
class StimEdit;
class TreeDlg;
class QTimer;
class Startup;

class Quellograph : public CoreProgram, public SetupProgram {
    Q_OBJECT
public:
    Quellograph();

    Setup* setup() const { return m_setup.data(); }
    Control* control() const { return m_controlWindow.data(); }
    // The start-up hardware dialog while it exists (it goes once the hardware is chosen).
    QWidget* startupWindow() const;
    // The window ring, by window name.
    static const QList<QByteArray>& ring();

    // What the settings need of the program object.
    void setRunning(bool running) override;
    void snapshotSettings() override;
    int amplKind() const override;
    bool multiAmplifier() const override;

    void showNextDialog(CoreDialog* current) override;
    // Shows the window after the named one in the ring; the Control window for any other name.
    void showAfter(const QByteArray& name);
    void setupMenus() override;
    Notebook* notebook() const;
    ErrorLog* errorLog() const;
    KeyEdit* keyEdit() const;
    // The print service, when the program has a "File" menu.
    Printer* printer() const;
    // Every window's key presses go to the key bindings editor.
    bool handleKey(QKeyEvent* event, const QByteArray& windowName) override;

public slots:
    void startup() override;
    void placeDialogs() override;
    void initGUI();
    void connectAutoLoad(bool on);
    void autoLoad();
    void fileLoaded(bool ok);
    // The items of the Windows menu are enabled for the windows the program has: a window not
    // built yet has no item that opens nothing.
    void syncWindowItems();

private:
    void buildBundle();
    void connectGraphLayouts(OnlEdit* editor, OnlGraph* graphs, const QList<GraphLayoutWindow*>& windows);
    void buildProtocolEditor(StimEdit* stimEdit);
    void connectDisplaySteps(TreeDlg* treeDlg);
    void buildNotebook();
    void buildPrinter();
    void buildAppMenu();
    void buildWindowsMenu();
    void buildHelpMenu();
    void addWindow(QWidget* window, bool legacy);

    QPointer<Setup> m_setup;
    QPointer<Control> m_controlWindow;
    QPointer<QWidget> m_startupWindow;
    QPointer<QObject> m_bundle;
    QPointer<ErrorLog> m_errorLog;
    QPointer<KeyEdit> m_keyEdit;
    QPointer<QObject> m_notebook;
    QPointer<QObject> m_printer;
    QPointer<ProtEditor> m_protEditor;
    QTimer* m_autoLoadTimer = nullptr;
};
