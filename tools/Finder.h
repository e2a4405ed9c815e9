#pragma once
// The search dialog of the text editor: a small find dialog and a larger replace dialog in
// one form, plus the repeated searches (Find Same, Replace Same, Find Selection) that run
// without it. Results and failures are reported through sigMessage.
#include <QtWidgets/QDialog>

class Editor;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QTextDocument;
class QVBoxLayout;

class Finder : public QDialog {
    Q_OBJECT
public:
    // Options word: the document's find flags in bits 0..2 and the requests of the replace
    // dialog; kUnset until a dialog button has set it.
    enum : int {
        kBackward = 0x1, kCaseSensitive = 0x2, kWholeWords = 0x4,
        kReplaceRequest = 0x20, kReplaceFindRequest = 0x40, kReplaceAllRequest = 0x80,
        kUnset = 0xFFFF
    };

    explicit Finder(Editor* editor);
    ~Finder() override;

    void runFind();
    void runReplace();
    void findSelection();
    // One search from the view's cursor; reverse searches backwards this once.
    bool findNext(bool replace, bool reverse);
    int replaceAll();

    int options() const { return m_options; }

    // The form's widgets.
    QComboBox* findText() const { return m_findText; }
    QComboBox* replaceText() const { return m_replaceText; }
    QCheckBox* wordOption() const { return m_wordOption; }
    QCheckBox* caseOption() const { return m_caseOption; }
    QCheckBox* backOption() const { return m_backOption; }
    QCheckBox* lineOption() const { return m_lineOption; }
    QSpinBox* lineNo() const { return m_lineNo; }
    QPushButton* findButton() const { return m_findButton; }
    QPushButton* replButton() const { return m_replButton; }
    QPushButton* repFButton() const { return m_repFButton; }
    QPushButton* repAButton() const { return m_repAButton; }

signals:
    void sigMessage(QString text);

private slots:
    void setupFind();
    void setupReplace();
    void evalFind();
    void evalReplace();
    void evalReplFind();
    void evalReplAll();
    void lineMode(bool on);
    void evalChecks();
    void setBackward() { m_options |= kBackward; }
    void setForward() { m_options &= ~kBackward; }
    bool hasBackward() const { return m_options & kBackward; }
    void selStart();
    void cursorHome();

private:
    void buildForm();
    void showReplaceControls(bool on);
    static void putOnTop(QComboBox* box, const QString& text);

    int m_options = kUnset;
    Editor* m_editor;
    QTextDocument* m_document;

    QGridLayout* m_grid = nullptr;
    QLabel* m_findLabel = nullptr;
    QComboBox* m_findText = nullptr;
    QPushButton* m_findButton = nullptr;
    QLabel* m_replaceLabel = nullptr;
    QComboBox* m_replaceText = nullptr;
    QVBoxLayout* m_replaceLayout = nullptr;
    QPushButton* m_replButton = nullptr;
    QPushButton* m_repFButton = nullptr;
    QPushButton* m_repAButton = nullptr;
    QCheckBox* m_wordOption = nullptr;
    QCheckBox* m_caseOption = nullptr;
    QCheckBox* m_backOption = nullptr;
    QCheckBox* m_lineOption = nullptr;
    QSpinBox* m_lineNo = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_replaceInGrid = true;
};
