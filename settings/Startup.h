#pragma once
// The hardware selection at the first start: amplifier, interface and, for a simulated
// amplifier, its version and racks. "Continue" stores the choice and starts the program,
// "Quit" ends it.
#include "app/CoreDialog.h"

#include <QPointer>

class ListBox;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

class Startup : public CoreDialog {
    Q_OBJECT
public:
    // What the dialog needs of the program object; unset entries do nothing (the main
    // initialisation then counts as failed).
    struct Hooks {
        void (*showLogo)(const QString& text) = nullptr;
        void (*hideLogo)() = nullptr;
        bool (*initialize)() = nullptr;   // the core's main initialisation
    };
    static Hooks& hooks();

    // The program object creates the dialog hidden with its other windows and connects
    // sigStartup (directly) to its start and sigTerminate (queued) to its end.
    explicit Startup(ActionPool* program);
    ~Startup() override;

    // Shows the dialog in front when it still exists (the core's start-up hook, while no
    // amplifier is chosen).
    static void Show();
    static Startup* instance();

    uint8_t amplType = 1;
    uint8_t amplKind = 0;
    uint8_t maxRacks = 4;
    int16_t racks1 = 1;
    int16_t racks2 = 0;

    void fillAmplifiers();
    void fillVersions(int row);
    void fillRacks(int count, bool tripleSelectable);
    QByteArray versionLetter(int versionRow) const;

    // The form.
    QFrame* frame;
    QLabel* title;
    QFrame* listFrame;
    QListWidget* amplList;
    QListWidget* addaList;
    QCheckBox* virtualBox;
    QFrame* virtualFrame;
    QLabel* virtualInfo;
    QGroupBox* virtualHardware;
    QListWidget* korvVersion;
    QLabel* rack1Label;
    ListBox* rack1Box;
    QLabel* rack2Label;
    ListBox* rack2Box;
    QPushButton* quitButton;
    QPushButton* continueButton;

signals:
    void sigStartup();
    void sigTerminate();

public slots:
    void amplifierChanged(int index);
    void getBoards(int index);
    void getBoards();
    void showVirtualHardware(bool show);
    void save();
    void quit();
    void readSettings() override {}
    void writeSettings() override {}

private:
    void buildForm();
};
