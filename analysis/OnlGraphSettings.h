#pragma once
// The window "Modify Graph %1": the settings of one online graph of the current method — per
// axis the range (manual or automatic, include zero), the plot, grid and zero line; the
// graph's header, sorting, axis labels, centring on the first point and normalisation. Every
// change shows in the graph at once; Save keeps the changes and asks the editor to store the
// method, Cancel (also Escape and the title bar's close) puts the graph back as it was opened.
#include "graphics/AxEdit.h"
#include "graphics/GraphType.h"
#include "trees/OnlRecords.h"

#include <QtWidgets/QDialog>

class ListBox;
class OnlGraph;
class QButtonGroup;
class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QVBoxLayout;

typedef void* TreeNode;

class OnlGraphSettings : public QDialog {
    Q_OBJECT
public:
    // The tabs of "AxisTabs" and the pages of "XPage" and "YPage".
    enum Tab { XAxisTab = 0, YAxisTab = 1, DataTab = 2 };
    enum Page { RangePage = 0, PlotPage = 1, ViewPage = 2, KeepPage = 5 };

    explicit OnlGraphSettings(OnlGraph* graphs, QWidget* parent = nullptr);

    // One modal run on graph g of the current method; nothing for a graph that is not used.
    void edit(int g);
    bool editing() const { return m_method != nullptr; }
    int selected() const { return m_selected; }
    void setSelected(int g) { m_selected = g; }
    void setGraphTab(int tab, int page);
    void setXTab(int page) { m_xPage = page; }
    void setYTab(int page) { m_yPage = page; }
    int tab() const { return m_tab; }
    int xPage() const { return m_xPage; }
    int yPage() const { return m_yPage; }

    // The form.
    QVBoxLayout* verticalLayout = nullptr;
    QTabWidget* AxisTabs = nullptr;
    QWidget* XAxis = nullptr;
    QTabWidget* XPage = nullptr;
    QWidget* YAxis = nullptr;
    QTabWidget* YPage = nullptr;
    QWidget* Data = nullptr;
    QLabel* headLabel = nullptr;
    QLineEdit* Header = nullptr;
    QCheckBox* x_Sorted = nullptr;
    QCheckBox* x_HasLabel = nullptr;
    QCheckBox* y_HasLabel = nullptr;
    QCheckBox* x_Centered = nullptr;
    QCheckBox* y_Centered = nullptr;
    ListBox* y_Normalize = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    // The axis-property forms whose Range, Plot and View pages the axis tabs hold.
    AxProp xProp{};
    AxProp yProp{};
    QButtonGroup* xPlots = nullptr;
    QButtonGroup* yPlots = nullptr;

public slots:
    void accept() override;
    void reject() override;
    void setHeader();
    void setSorted(bool on);
    void setXHasLabel(bool on);
    void setYHasLabel(bool on);
    void setXCentered(bool on);
    void setYCentered(bool on);
    void setNormalize(int row);
    void setXInclZero(bool on);
    void setYInclZero(bool on);
    void setXPlot(int plot);
    void setYPlot(int plot);
    void setXShowZero(bool on);
    void setYShowZero(bool on);
    void setXShowGrid(bool on);
    void setYShowGrid(bool on);
    void onXMinChanged(double v);
    void onYMinChanged(double v);
    void onXMaxChanged(double v);
    void onYMaxChanged(double v);
    void onXRangeToggled(bool manual);
    void onYRangeToggled(bool manual);

signals:
    void sigSaveMeth();

private:
    // The graph being edited, while its method is still the graph manager's.
    Onl::MethodGraph* edited() const;
    Onl::GraphAxis* axisOf(bool y) const;
    AxProp& propOf(bool y) { return y ? yProp : xProp; }
    QCheckBox* centeredOf(bool y) const { return y ? y_Centered : x_Centered; }
    void initGUI();
    void addAxisPages(AxProp& prop, QTabWidget* pages, QWidget* holder);
    void fillForm();
    void fillAxis(bool y);
    void checkPlot(bool y, int plot);
    template <typename F> void change(F&& write);
    void redraw();
    void rangeChanged(bool y, bool isMax, double v);
    void rangeToggled(bool y, bool manual);
    void inclZeroClicked(bool y, bool on);
    void plotChosen(bool y, int plot);
    void endEditing();

    OnlGraph* m_graphs;
    TreeNode m_method = nullptr;
    int m_graph = -1;
    Onl::MethodGraph m_backup{};
    bool m_live = false;
    int m_selected = 0;
    int m_tab = 0;
    int m_xPage = 0;
    int m_yPage = 0;
};

// Extends a range to take in zero (on), or back to its base range where it was extended (off).
// Answers whether the range changed.
bool IncludeZero(Onl::GraphAxis& axis, bool on);
