// The two cell widgets of the trace properties tables: a centred check box and a tool
// button with a choice menu. Each carries the column code of the flag it edits and reports
// changes with that code, so a "For All" row can copy them to the other rows.
#pragma once

#include <QtWidgets/QWidget>

class QAction;
class QCheckBox;
class QMenu;
class QToolButton;

class Chekk : public QWidget {
    Q_OBJECT
public:
    Chekk(int col, bool checked, QWidget* parent = nullptr);
    QCheckBox* box() const { return m_box; }
    int code() const { return m_col; }
    bool isChecked() const;
    // Without reporting the change.
    void setCheckedQuietly(bool on);

signals:
    void sigAll(int col, bool checked);

protected:
    void paintEvent(QPaintEvent* e) override;

private slots:
    void notify(bool checked);

private:
    QCheckBox* m_box;
    int m_col;
};

class Popup : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of the menu.
    Popup(int col, QMenu* menu, QWidget* parent = nullptr);
    ~Popup() override;
    QToolButton* button() const { return m_button; }
    QMenu* menu() const { return m_menu; }
    int code() const { return m_col; }
    // Position of the first checked entry; the entry count when none is checked.
    int value() const;
    // Shows, activates and checks entry i; false (nothing changed) for no such entry.
    bool choose(int i);

signals:
    void sigAll(int col, int value);

protected:
    void paintEvent(QPaintEvent* e) override;

private slots:
    void notify(QAction* action);

private:
    QToolButton* m_button;
    QMenu* m_menu;
    int m_col;
};
