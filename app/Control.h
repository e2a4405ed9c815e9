#pragma once
// The program's control panel: tool buttons for the main windows and menus, the current
// operation, clock and stopwatch, the Stop/Halt/Skip/Pause/Store buttons, the series comment
// and average, and the strips of the stimulus and protocol pools. It is the visible face of
// the program state and holds the stack of operation texts that core procedures push and pop.
#include "app/CoreDialog.h"

#include <QtCore/QModelIndex>
#include <QtCore/QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class DragBox;
class ListViewDelegate;
class ListViewHandler;
class PState;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTimer;
class QToolButton;
class ToggleButton;

// What the Store button needs of the data file object, which lives in a higher folder.
struct StoreTarget {
    QPointer<QObject> object;            // the data file object (signal sigModify(bool))
    std::function<bool()> canStore;      // store switch on, a file open and writable
    std::function<void(bool)> setStore;  // sets the store switch
};

class Control : public CoreDialog {
    Q_OBJECT
public:
    // The widgets of the form.
    struct Form {
        QToolButton *app, *wind, *testPulse, *protocol, *stimEdit, *onlEdit, *solEdit, *spec, *phot, *imag,
            *setup, *tweak, *help;
        QGroupBox *statusGrp, *seriesGrp, *sequGrp, *protGrp;
        QLabel *operation, *time, *timer;
        QToolButton *timerSet, *stop, *halt, *skip, *wait, *store;
        QLineEdit* comment;
        DragBox* average;
        ListViewHandler *sequList, *protList;
        QTabWidget* tweaks;
        ToggleButton *showSeries, *showSequ, *showProt;
        QWidget* clearComment;
    };

    // `state` is the program state the window shows (the program object's).
    Control(ActionPool* program, PState* state);
    ~Control() override;

    static Control* instance();
    const Form& form() const { return *m_ui; }
    const std::vector<QByteArray>& operations() const { return m_operations; }
    double timerStart() const { return m_timerStart.load(); }
    bool tweaksShown() const { return m_showTweaks; }

    // The data file object; connected when the window is initialised.
    void setStoreTarget(const StoreTarget& target);

    // Bridges for the core; each does nothing (or answers its default) without the window.
    static int32_t GetAverage();
    static void PushOperation(const char* text);
    static void PopOperation();
    static double GetTimerStart();
    static void SetWaitingForTrigger(bool on);
    static bool WaitingForTrigger();

    void readSettings() override;
    void writeSettings() override;

signals:
    void sigSetup();
    void sigSyncOp();

public slots:
    void syncProtocol(const QModelIndex& current, const QModelIndex& previous);
    void syncSequence(const QModelIndex& current, const QModelIndex& previous);
    void resetTimer();
    void setAverage(int value);
    void startOperate(const QByteArray& text);
    void exitOperate();
    void syncOperate();
    void setWait(bool wait);
    void setStore(bool on);

private slots:
    void initGUI() override;
    void adjustState();
    void focusWatch();
    void enableLists(bool executing);
    void toggleTweaks(bool on);
    void enableStore(bool executing);
    void assureStore(bool on);
    void syncStore();
    void clearStore();
    void syncTime();

private:
    void buildForm();
    void push(const QByteArray& text);
    void pop();

    std::unique_ptr<Form> m_ui;
    QTimer* m_timer = nullptr;
    std::atomic<int32_t> m_average{1};
    std::atomic<double> m_timerStart{0.0};
    bool m_showTweaks = false;
    QPointer<PState> m_state;
    QPointer<QWidget> m_savedFocus;
    std::vector<QByteArray> m_operations;
    ListViewDelegate* m_delegate = nullptr;
    StoreTarget m_store;
    bool m_storeRefused = false;  // the last Store change was refused: no new file for it
};
