#pragma once
// The widget tree of the data tree window: one pointer per widget, named after its object name
// (the control key where it has one), built once on the window.
class ListBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;
class ToggleButton;
class TreeHandler;

struct TreeDlgForm {
    QHBoxLayout* mainLayout;
    QFrame* mainFrame;
    QFrame* tweakFrame;
    QToolButton *TreeDlg_File, *TreeDlg_Merge, *TreeDlg_Data, *TreeDlg_Buff, *TreeDlg_Tweak;
    QLabel* TreeDlg_Lock;
    QGroupBox* markExpansion;
    QGridLayout* markLayout;
    QPushButton *TreeDlg_FindNext, *TreeDlg_MarkAll, *TreeDlg_MarkIt, *TreeDlg_UnmarkIt, *TreeDlg_ShowIt,
        *TreeDlg_Text, *TreeDlg_Label;
    QLineEdit *TreeDlg_FindString, *TreeDlg_MarkString;
    TreeHandler* TreeDlg_Select;
    QGroupBox* macroExpansion;
    QToolButton *TreeDlg_Expand, *TreeDlg_Collapse, *TreeDlg_ScrollHome, *TreeDlg_ScrollPageUp, *TreeDlg_ScrollUp,
        *TreeDlg_ScrollLeft, *TreeDlg_ScrollRight, *TreeDlg_ScrollDown, *TreeDlg_ScrollPageDown, *TreeDlg_ScrollEnd;
    QLineEdit* selectInfo;
    ToggleButton *TreeDlg_Auto, *TreeDlg_Details;
    QLabel *AutoShowH, *detailsH, *viewLabel;
    ListBox* TreeDlg_Visible;

    void setupUi(QWidget* window);
};
