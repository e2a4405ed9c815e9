#pragma once
// The widgets of the solution editor: a tool bar with load and save, the solution list with
// its buttons on the left, the details of the selected solution and its chemical table on the
// right. Keyed controls carry their control key as object name.
class DragBox;
class QDialog;
class QFrame;
class QListView;
class QLineEdit;
class QSplitter;
class QStackedWidget;
class QTableView;
class QToolButton;
class QWidget;

struct SolEditForm {
    QFrame* toolBarFrame = nullptr;
    QToolButton* load = nullptr;
    QToolButton* save = nullptr;
    QToolButton* saveAs = nullptr;
    QSplitter* splitter = nullptr;
    QFrame* solFrame = nullptr;
    QListView* solView = nullptr;
    QFrame* solBtnFrame = nullptr;
    QToolButton* duplicateSol = nullptr;
    QToolButton* addSol = nullptr;
    QToolButton* deleteSol = nullptr;
    QFrame* detailsFrame = nullptr;
    QStackedWidget* incrGroup = nullptr;
    QWidget* blankPage = nullptr;
    QWidget* inputPage = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* num = nullptr;
    DragBox* conc = nullptr;
    QLineEdit* buffer = nullptr;
    DragBox* pH = nullptr;
    DragBox* osm = nullptr;
    QFrame* chemFrame = nullptr;
    QTableView* chemView = nullptr;
    QFrame* chemBtnFrame = nullptr;
    QToolButton* addChemical = nullptr;
    QToolButton* delChemical = nullptr;

    // Builds the widget tree into the window, 639 x 547 at first.
    void setupUi(QDialog* window);
};
