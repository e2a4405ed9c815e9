#pragma once
// The Amplifier window: one row of readouts and a select button per amplifier (up to eight),
// the controls of the current amplifier, and the options area with its four pages. The core
// binds almost every control through its key; the window adds which panels and control groups
// are shown, the view settings of its settings group, the family's adaptations, the formats of
// its number boxes, the colouring by recording mode, the range switches' coupling with the
// amplifier menu, the search timeouts and the self-test's connection dialogs.
#include "app/CoreDialog.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <memory>

class QCheckBox;
class QMenu;
class QMenuBar;
class ActionPool;
struct AmplifierForm;
class TestUt;

class Amplifier : public CoreDialog {
    Q_OBJECT
public:
    explicit Amplifier(ActionPool* program);
    ~Amplifier() override;

    AmplifierForm* form() const { return ui; }
    const QList<QCheckBox*>& visibilityBoxes() const { return m_visibilityBoxes; }
    TestUt* testUt() const { return m_testUt.get(); }
    bool optionsShown() const { return m_optionsShown; }
    bool ccMode() const { return m_ccMode; }
    // The number of amplifiers the window serves: the configured count, at most eight.
    static int amplifierCount();

public slots:
    void readSettings() override;
    void writeSettings() override;
    void initGUI() override;

    void setCSlowDef();
    void setTimeoutDef();
    void showSettings(bool show);
    void toggleCFast();
    void toggleExtStim();
    void triggerCFast(bool on);
    void triggerExtStim(bool on);
    void activate(const QByteArray& windowName);
    void deactivate(const QByteArray& windowName);
    void syncRecMode();
    void sync3ElecMode();
    void syncFilter2(bool inDrag);
    void updateVisible();
    // Runs on the core thread: the core event of a timeout key.
    void setTimeout1(const QByteArray& eventText);
    void updateControlGroups();
    void initTests();
    void initWidgets();
    // The menu bar again when the core's amplifier menu came or changed (another amplifier).
    void syncAmplifierMenu();

private:
    void showAmplifierMenu(ActionPool* ap);
    void syncRangeSwitch(const char* menuKey, const char* boxKey);
    AmplifierForm* ui;
    QList<QCheckBox*> m_visibilityBoxes;
    // Made with the window, so that it is current before the core can ask it.
    std::unique_ptr<TestUt> m_testUt;
    QWidget* m_veskPanel = nullptr;
    QMenuBar* m_menuBar = nullptr;
    // What the bar shows: the amplifier menu and the title the core gave it.
    QPointer<QMenu> m_barMenu;
    QString m_barTitle;
    bool m_watchingMenu = false;
    bool m_optionsShown = false;
    bool m_ccMode = false;
    bool m_extStimInit = false;
    bool m_extCFastInit = false;
};
