#pragma once
// The small modal dialog "Get Data File" with which the user starts work on a data file:
// create a new one, open one for modification, or open one read-only. The buttons are control
// keys that reach the core thread as core events (the data file object's "newFile", this
// dialog's "modify" and "review"); the same keys close the dialog on the GUI thread.
#include "app/CoreDialog.h"

#include <QPointer>

class QCheckBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

class GetFile : public CoreDialog {
    Q_OBJECT
public:
    explicit GetFile(ActionPool* program);

    bool showUp() const { return m_showUp; }
    bool autoLoad() const { return m_autoLoad; }

    // The form.
    QVBoxLayout* verticalLayout = nullptr;
    QFrame* frame = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* createLabel = nullptr;
    QPushButton* GetFile_Create = nullptr;
    QLabel* modifyLabel = nullptr;
    QPushButton* GetFile_Modify = nullptr;
    QLabel* readLabel = nullptr;
    QPushButton* GetFile_Read = nullptr;
    QCheckBox* GetFile_Ask = nullptr;
    QCheckBox* GetFile_Last = nullptr;
    QFrame* buttonFrame = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* GetFile_Quit = nullptr;

public slots:
    // At start and after "File_Close": mode 1 focuses Modify, 2 Read-only, any other New; the
    // dialog runs modally, unless its show-up flag is off.
    void runDialog(int mode);
    void readSettings() override;
    void writeSettings() override;
    void initGUI() override;

private slots:
    void setShow(bool on);
    void setAuto(bool on);
    // Core thread: open the remembered file directly when auto-loading, else ask for one.
    void modify();
    void review();

private:
    void buildForm();
    void makeDefault(QPushButton* button);

    bool m_showUp = true;
    bool m_autoLoad = false;
    bool m_guiDone = false;
    QPointer<QObject> m_bundle;
};
