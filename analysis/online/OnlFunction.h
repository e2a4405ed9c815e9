#pragma once
// The picker of a function code: radio buttons grouped by theme on four tabs, one checked in
// the whole dialog, and beside them the help page of the code chosen. exec() gives 1 on OK,
// after which `code` is the choice; 0 on Cancel.
#include <QtWidgets/QDialog>

#include <cstdint>

class QAbstractButton;
class QButtonGroup;
class QDialogButtonBox;
class QLabel;
class QTabWidget;

class OnlFunction : public QDialog {
    Q_OBJECT
public:
    explicit OnlFunction(QWidget* parent = nullptr);
    ~OnlFunction() override;

    // Makes `code` the choice: checks its button, turns to its tab and shows its help page.
    void setFunction(uint8_t code);
    void loadHelp(const QString& path);
    // What the pane shows for a code that has no help page: its name, its tab and group, its
    // result and the settings it takes.
    static QString Summary(int code);

    uint8_t code = 10;

    QTabWidget* tabWidget = nullptr;
    QLabel* helpView = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void updateHelp(int index);

private slots:
    void newSelection(QAbstractButton* button);

private:
    void buildForm();

    QButtonGroup* group;
};
