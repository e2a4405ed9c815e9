// The "Modify Axis" dialog of one axis: edits the axis's settings in place while it runs and
// puts back the settings it was opened with when it closes. Its form "AxProp" is also placed
// inside other windows that bind it to their axes themselves.
#pragma once

#include <QtWidgets/QDialog>

#include "graphics/AxisSpec.h"
#include "graphics/GraphType.h"

class DragBox;
class GraphicsWindow;
class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMutex;
class QRadioButton;
class QSpacerItem;
class QTabWidget;
class QVBoxLayout;

// The controls of the form "AxProp", built on a widget of its own.
struct AxProp {
    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);

    QTabWidget* Ax_Tab;
    QWidget* Range;
    QVBoxLayout* verticalLayout_7;
    QGroupBox* ManRange;
    QGridLayout* gridLayout_3;
    QLabel* minLabel;
    DragBox* RangeMin;
    QLabel* maxLabel;
    DragBox* RangeMax;
    QCheckBox* InclZero;
    QWidget* Plot;
    QVBoxLayout* verticalLayout_8;
    QRadioButton* Linear;
    QRadioButton* Log10;
    QRadioButton* Log2;
    QRadioButton* Inverse;
    QRadioButton* Square;
    QRadioButton* Sqrt;
    QWidget* Tics;
    QVBoxLayout* verticalLayout_9;
    QLineEdit* AxLabel;
    QLineEdit* AxUnit;
    QGroupBox* LabelForm;
    QVBoxLayout* verticalLayout_10;
    QRadioButton* NoLabel;
    QRadioButton* Engineering;
    QRadioButton* Scientific;
    QRadioButton* Time;
    QGroupBox* ManTics;
    QGridLayout* gridLayout_4;
    QLabel* ticLabel;
    DragBox* TicCount;
    QWidget* View;
    QVBoxLayout* verticalLayout_11;
    QCheckBox* ShowZero;
    QCheckBox* ShowGrid;
};

class AxEdit : public QDialog {
    Q_OBJECT
public:
    AxEdit(AxisSpec* spec, GraphicsWindow* window);
    ~AxEdit() override;

    // Fills the controls from the record; announces nothing.
    void loadFromSpec();
    // One modal run: load, keep the settings for cancelling, preview every change live.
    void run();
    // The lock that the record's owner draws under; writes take it when set.
    void setGuard(QMutex* guard) { m_guard = guard; }

    bool live = false;
    AxisSpec* spec;
    AxisSpec saved;
    AxProp ui;
    QButtonGroup* scaleGroup;
    QButtonGroup* formatGroup;

signals:
    void sigRedraw();
    void sigReplot(GraphType::Plot plot, GraphType::Axis axis);

public slots:
    void setMin(double v);
    void setMax(double v);
    void setManRange(bool on);
    void setManTics(bool on);
    void setInclZero(bool on);
    void setTics(int n);
    void setGrid(bool on);
    void setZero(bool on);
    void setFormat(GraphType::Form f);
    void newPlot(GraphType::Plot p);
    void setLabel(QByteArray text);
    void setUnit(QByteArray text);
    void clrUnit();
    void reject() override;

private slots:
    void scaleChosen(int id);
    void labelEdited();
    void unitEdited();

private:
    template <typename F> void write(F&& change, bool announce = true);

    QMutex* m_guard = nullptr;
};
