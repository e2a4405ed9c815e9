#pragma once
// The Configuration window: the form whose controls are views of the Configuration core
// dialog's items (by their keys), plus what the window does itself: saving the settings
// file, the start protocol and user name, the interface list, the Windows-menu entries of
// the extensions, the trace-colour page and the title.
#include "app/CoreDialog.h"

#include <QPointer>
#include <memory>

class Setup;
struct ConfigurationForm;
class QEvent;

class Configuration : public CoreDialog {
    Q_OBJECT
public:
    // The trace-colour editor belongs to the plot layer, which fills these at start-up.
    struct ColorEditHooks {
        void (*setSettings)(QWidget* editor, const QString& file, const QByteArray& group) = nullptr;
        void (*readSettings)(QWidget* editor) = nullptr;
        void (*writeSettings)(QWidget* editor) = nullptr;
        void (*activate)(QWidget* editor) = nullptr;
    };
    static ColorEditHooks& colorEditHooks();

    // The program object creates the window after the Control window and before the
    // Amplifier window, with its Setup object, and registers it with the pool.
    Configuration(ActionPool* program, Setup* setup);
    ~Configuration() override;

    ConfigurationForm* form() const { return m_form.get(); }
    // "Configuration: " and the base name of the current settings file.
    QString titleText() const;

public slots:
    void showFront() override;
    void syncBoard();
    void save();
    void saveAs();
    void requestQuit(QEvent* event);
    void opened(const QByteArray& dlgName) override;
    void closed(const QByteArray& dlgName) override;
    void syncWinMenu();
    void setStartProt();
    void setUser();
    void readSettings() override;
    void writeSettings() override;
    void initGUI() override;

private:
    void pageChanged(int index);

    std::unique_ptr<ConfigurationForm> m_form;
    QPointer<Setup> m_setup;
    bool m_guiDone = false;
};
