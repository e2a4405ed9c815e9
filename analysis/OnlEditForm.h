/*
 * Holds plain pointers to the editor's widgets and layouts, which stay null until setupUi has run.
 * Code that works with the window reads these fields directly, so the record must not be used
 * after the window that owns the widgets is gone. setupUi comes first and once; retranslateUi may
 * then be called as often as the language changes.
 */
#pragma once
// The widget tree of the analysis editor: the tool bar, the method pool column and the method
// frame with its Functions, Graphs and Layout pages. Controls the command layer addresses
// carry their control key ("OnlEdit_...") as object name; the record only points to widgets
// their Qt parents own.
#include <QtCore/QCoreApplication>

// Forward declarations are enough because the record holds only pointers. A source file that calls
// into a widget has to include that widget's own header.
class DragBox;
class ListBox;
class MultiCheck;
class QCheckBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

class OnlEditForm {
    // Gives the class a tr() of its own without deriving from QObject. The translation context is
    // "OnlEdit", not the class name, so translations are looked up under that word.
    Q_DECLARE_TR_FUNCTIONS(OnlEdit)
public:
    // The window must not have a layout yet, and it must outlive the use of the fields.
    void setupUi(QWidget* window);
    void retranslateUi(QWidget* window);

    QVBoxLayout* mainLayout = nullptr;
    QHBoxLayout* toolRow = nullptr;
    QHBoxLayout* bodyRow = nullptr;
    QToolButton* OnlEdit_Load = nullptr;
    QToolButton* OnlEdit_Merge = nullptr;
    QToolButton* OnlEdit_Save = nullptr;
    QToolButton* OnlEdit_SaveAs = nullptr;
    ListBox* OnlEdit_OnlineControl = nullptr;

    QFrame* methodPool = nullptr;
    QVBoxLayout* poolLayout = nullptr;
    QLabel* poolHead = nullptr;
    QListView* methList = nullptr;
    QFrame* methButs = nullptr;
    QHBoxLayout* methButsLayout = nullptr;
    QToolButton* OnlEdit_DuplicateMethod = nullptr;
    QToolButton* OnlEdit_AddMethod = nullptr;
    QToolButton* OnlEdit_DelMethod = nullptr;

    QFrame* methodFrame = nullptr;
    QVBoxLayout* methodLayout = nullptr;
    QHBoxLayout* nameRow = nullptr;
    QLabel* methodNameLabel = nullptr;
    QLineEdit* methName = nullptr;
    QTabWidget* methodEdit = nullptr;

    // Functions page
    QWidget* funcPage = nullptr;
    QHBoxLayout* funcPageLayout = nullptr;
    QVBoxLayout* funcColumn = nullptr;
    QListView* funcList = nullptr;
    QFrame* funcButs = nullptr;
    QHBoxLayout* funcButsLayout = nullptr;
    QToolButton* OnlEdit_DuplicateFunction = nullptr;
    QToolButton* OnlEdit_AddFunction = nullptr;
    QToolButton* OnlEdit_DelFunction = nullptr;
    QToolButton* OnlEdit_EditFunction = nullptr;
    QFrame* fnParameters = nullptr;
    QVBoxLayout* fnParametersLayout = nullptr;
    QGridLayout* fnHeader = nullptr;
    QLabel* fnIndex = nullptr;
    QLabel* fnTypeH = nullptr;
    QLabel* fnTypeLabel = nullptr;
    QLabel* fnNameH = nullptr;
    QLineEdit* fnIdent = nullptr;

    QGroupBox* cursorGroup = nullptr;
    DragBox* OnlEdit_LBound = nullptr;
    DragBox* OnlEdit_RBound = nullptr;
    QPushButton* OnlEdit_Cursor = nullptr;
    ListBox* cursorKind = nullptr;
    QLabel* cursorAdjustLabel = nullptr;
    ListBox* cursorAdjust = nullptr;
    QLabel* segOffsetLabel = nullptr;
    QSpinBox* xSegOffs = nullptr;
    QLabel* segOffsYLabel = nullptr;
    QSpinBox* ySegOffs = nullptr;

    QGroupBox* inputGroup = nullptr;
    // The label beside the value field, not the threshold value itself, which is edited in
    // constValue.
    QLabel* threshold = nullptr;
    ListBox* inputIndex = nullptr;
    DragBox* constValue = nullptr;
    ListBox* sourceTraceY = nullptr;
    // Edits the same record field as rightOp, rightOperand; the code of the function decides which
    // of the two is shown.
    ListBox* sourceTraceX = nullptr;
    QSpinBox* leftOp = nullptr;
    // Sits between the two operand boxes and shows the function's type name, so the row reads like
    // an expression.
    QLabel* fn_type_label = nullptr;
    QSpinBox* rightOp = nullptr;

    QGroupBox* outputGroup = nullptr;
    QCheckBox* toNoteBookBox = nullptr;
    ListBox* outputIndex = nullptr;

    QGroupBox* optionsGroup = nullptr;
    QCheckBox* fitBox = nullptr;
    // Shows the same flag as fitBox in the opposite sense: one is checked when the other is not.
    QCheckBox* rampsOnly = nullptr;
    ListBox* baselineMode = nullptr;
    QLineEdit* equationEdit = nullptr;
    QPushButton* eqEditBtn = nullptr;
    ListBox* crossingMode = nullptr;
    QLabel* intInputLabel = nullptr;
    // Shares the record field leftOperand with leftOp.
    DragBox* integerInput = nullptr;

    // Graphs page
    QWidget* graphPage = nullptr;
    QHBoxLayout* graphPageLayout = nullptr;
    QGridLayout* graphGrid = nullptr;
    QLabel* header = nullptr;
    QLineEdit* grHeader = nullptr;
    QListWidget* graphList = nullptr;
    QGroupBox* grAxis = nullptr;
    QCheckBox* grOverlay = nullptr;
    QCheckBox* grOvrlSweep = nullptr;
    QCheckBox* grShareX = nullptr;
    ListBox* OnlEdit_Wrap = nullptr;
    QFrame* grEntries = nullptr;
    // Left empty by setupUi, ready for entries that are added at run time.
    QVBoxLayout* grEntriesLayout = nullptr;

    // Layout page
    QWidget* layoutPage = nullptr;
    QGridLayout* layoutGrid = nullptr;
    QLabel* graphWin1Label = nullptr;
    MultiCheck* OnlEdit_GrLayout1 = nullptr;
    QLabel* graphWin2Label = nullptr;
    MultiCheck* OnlEdit_GrLayout2 = nullptr;
};
