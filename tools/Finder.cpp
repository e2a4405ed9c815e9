#include "tools/Finder.h"

#include "tools/Editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {
constexpr int kListLength = 20;

QPushButton* Button(QWidget* parent, const char* name, const char* text)
{
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMaximumWidth(135);
    b->setAutoDefault(false);
    return b;
}

QComboBox* TextList(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    box->setMaxCount(kListLength);
    box->setInsertPolicy(QComboBox::InsertAtTop);
    return box;
}

QLabel* Label(QWidget* parent, const char* name, const char* text)
{
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setMaximumWidth(85);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}
}  // namespace

Finder::Finder(Editor* editor) : QDialog(editor), m_editor(editor), m_document(editor->document())
{
    buildForm();
    connect(m_lineOption, &QCheckBox::toggled, this, &Finder::lineMode);
    connect(m_findButton, &QPushButton::released, this, &Finder::evalFind);
    connect(m_replButton, &QPushButton::released, this, &Finder::evalReplace);
    connect(m_repFButton, &QPushButton::released, this, &Finder::evalReplFind);
    connect(m_repAButton, &QPushButton::released, this, &Finder::evalReplAll);
    connect(m_cancel, &QPushButton::released, this, &QDialog::reject);
}

Finder::~Finder()
{
    if (!m_replaceInGrid)
        delete m_replaceLayout;
}

void Finder::buildForm()
{
    setObjectName(QStringLiteral("FindDialog"));
    setWindowTitle(QStringLiteral("Search in File"));
    setWindowModality(Qt::WindowModal);
    setModal(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSizeGripEnabled(false);
    resize(559, 208);

    auto* outer = new QGridLayout(this);
    outer->setObjectName(QStringLiteral("gridLayout2"));
    outer->setSpacing(0);
    outer->setContentsMargins(3, 2, 0, 2);
    m_grid = new QGridLayout();
    m_grid->setObjectName(QStringLiteral("grid"));
    m_grid->setVerticalSpacing(0);
    outer->addLayout(m_grid, 0, 0);

    m_findLabel = Label(this, "findLabel", "Find:");
    m_grid->addWidget(m_findLabel, 0, 0);
    m_findText = TextList(this, "findText");
    m_findText->setMinimumWidth(120);
    m_grid->addWidget(m_findText, 0, 1);
    auto* findColumn = new QVBoxLayout();
    findColumn->setObjectName(QStringLiteral("verticalLayout2"));
    findColumn->setSpacing(10);
    m_findButton = Button(this, "findButton", "Find");
    findColumn->addWidget(m_findButton);
    m_grid->addLayout(findColumn, 0, 2);

    m_replaceLabel = Label(this, "replaceLabel", "Replace With:");
    m_grid->addWidget(m_replaceLabel, 1, 0);
    m_replaceText = TextList(this, "replaceText");
    m_grid->addWidget(m_replaceText, 1, 1);
    m_replaceLayout = new QVBoxLayout();
    m_replaceLayout->setObjectName(QStringLiteral("replaceLayout"));
    m_replaceLayout->setSpacing(10);
    m_replButton = Button(this, "replButton", "&Replace");
    m_repFButton = Button(this, "repFButton", "Replace && Find");
    m_repAButton = Button(this, "repAButton", "Replace &All");
    m_replaceLayout->addWidget(m_replButton);
    m_replaceLayout->addWidget(m_repFButton);
    m_replaceLayout->addWidget(m_repAButton);
    m_grid->addLayout(m_replaceLayout, 1, 2);

    auto* options = new QGroupBox(QStringLiteral("Find Options"), this);
    options->setObjectName(QStringLiteral("findOptions"));
    options->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* inner = new QGridLayout(options);
    inner->setObjectName(QStringLiteral("gridLayout"));
    inner->setVerticalSpacing(0);
    inner->setContentsMargins(6, 6, 0, 0);
    auto check = [options](const char* name, const char* text) {
        auto* c = new QCheckBox(QString::fromLatin1(text), options);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    m_wordOption = check("wordOption", "Whole Words");
    m_caseOption = check("caseOption", "Ignore Case");
    m_backOption = check("backOption", "Backwards");
    m_lineOption = check("lineOption", "Line Number");
    inner->addWidget(m_wordOption, 0, 0);
    inner->addWidget(m_caseOption, 0, 1);
    inner->addWidget(m_backOption, 1, 0);
    inner->addWidget(m_lineOption, 1, 1);
    m_lineNo = new QSpinBox(options);
    m_lineNo->setObjectName(QStringLiteral("lineNo"));
    m_lineNo->setFrame(false);
    m_lineNo->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_lineNo->setMinimumSize(45, 25);
    m_lineNo->setMaximum(100000);
    inner->addWidget(m_lineNo, 1, 3);
    m_grid->addWidget(options, 2, 1);

    auto* cancelColumn = new QVBoxLayout();
    cancelColumn->setObjectName(QStringLiteral("verticalLayout"));
    cancelColumn->setSpacing(0);
    cancelColumn->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_cancel = Button(this, "cancel", "Cancel");
    cancelColumn->addWidget(m_cancel);
    m_grid->addLayout(cancelColumn, 2, 2);

    m_lineNo->hide();
    m_findButton->setDefault(false);
}

// ---------------------------------------------------------------------------------------------
// The two dialogs

void Finder::showReplaceControls(bool on)
{
    for (QWidget* w : {static_cast<QWidget*>(m_replaceLabel), static_cast<QWidget*>(m_replaceText),
                       static_cast<QWidget*>(m_replButton), static_cast<QWidget*>(m_repFButton),
                       static_cast<QWidget*>(m_repAButton)})
        w->setVisible(on);
    if (on == m_replaceInGrid)
        return;
    m_replaceInGrid = on;
    if (on) {
        m_grid->addWidget(m_replaceLabel, 1, 0);
        m_grid->addWidget(m_replaceText, 1, 1);
        m_grid->addLayout(m_replaceLayout, 1, 2);
    } else {
        m_grid->removeWidget(m_replaceLabel);
        m_grid->removeWidget(m_replaceText);
        m_grid->removeItem(m_replaceLayout);
        m_replaceLayout->setParent(nullptr);  // so that it can be added again
    }
}

void Finder::setupFind()
{
    m_lineOption->setChecked(false);
    lineMode(false);
    const QTextCursor c = m_editor->textCursor();
    if (c.hasSelection()) {
        putOnTop(m_findText, c.selectedText());
        m_findButton->setFocus();
    } else if (m_findText->lineEdit()) {
        m_findText->lineEdit()->selectAll();
    }
    showReplaceControls(false);
    m_lineOption->setEnabled(true);
    m_backOption->setChecked(false);
    m_findButton->setDefault(true);
    m_replButton->setDefault(false);
    resize(340, 105);
}

void Finder::setupReplace()
{
    m_lineOption->setChecked(false);
    lineMode(false);
    showReplaceControls(true);
    m_lineOption->setEnabled(false);
    m_backOption->setChecked(false);
    m_findButton->setDefault(false);
    m_replButton->setDefault(true);
    m_replButton->setFocus();
    resize(442, 195);
}

void Finder::runFind()
{
    setupFind();
    show();
    raise();
    activateWindow();
    if (exec() == QDialog::Accepted)
        findNext(false, false);
}

void Finder::runReplace()
{
    setupReplace();
    if (exec() != QDialog::Accepted || m_options == kUnset)
        return;
    if (m_options & kReplaceRequest) {
        m_options &= ~kReplaceRequest;
        findNext(true, false);
    } else if (m_options & kReplaceAllRequest) {
        m_options &= ~kReplaceAllRequest;
        const int n = replaceAll();
        emit sigMessage(QStringLiteral("Replaced: %1").arg(n));
    }
}

// ---------------------------------------------------------------------------------------------
// Buttons

void Finder::evalChecks()
{
    m_options = 0;
    if (m_wordOption->isChecked())
        m_options += kWholeWords;
    if (!m_caseOption->isChecked())
        m_options += kCaseSensitive;
    if (m_backOption->isChecked())
        m_options += kBackward;
}

void Finder::evalFind()
{
    evalChecks();
    if (m_replButton->isVisible()) {
        findNext(false, false);
        return;
    }
    accept();
}

void Finder::evalReplace()
{
    evalChecks();
    m_options |= kReplaceRequest;
    accept();
}

void Finder::evalReplFind()
{
    evalChecks();
    m_options |= kReplaceFindRequest;
    selStart();
    if (findNext(true, false))
        findNext(false, false);
    m_options &= ~kReplaceFindRequest;
}

void Finder::evalReplAll()
{
    evalChecks();
    m_options &= ~kBackward;
    cursorHome();
    m_options |= kReplaceAllRequest;
    accept();
}

void Finder::lineMode(bool on)
{
    m_wordOption->setEnabled(!on);
    m_caseOption->setEnabled(!on);
    m_lineNo->setVisible(on);
    if (on)
        m_lineNo->setRange(1, qMax(1, m_document->blockCount()));
    m_findLabel->setEnabled(!on);
    m_findText->setEnabled(!on);
    if (on)
        m_lineNo->setFocus();
    else
        m_findText->setFocus();
}

void Finder::cursorHome()
{
    QTextCursor c = m_editor->textCursor();
    c.movePosition(QTextCursor::Start);
    m_editor->setTextCursor(c);
}

void Finder::selStart()
{
    QTextCursor c = m_editor->textCursor();
    c.setPosition(hasBackward() ? qMin(c.selectionEnd() + 1, m_document->characterCount() - 1)
                                : c.selectionStart());
    m_editor->setTextCursor(c);
}

// ---------------------------------------------------------------------------------------------
// Searches

void Finder::putOnTop(QComboBox* box, const QString& text)
{
    while (box->count() >= kListLength)
        box->removeItem(box->count() - 1);
    box->insertItem(0, text);
    box->setCurrentIndex(0);
}

bool Finder::findNext(bool replace, bool reverse)
{
    if (m_options == kUnset)
        return false;
    if (m_lineOption->isChecked()) {
        const int line = m_lineNo->value();
        if (line >= 1 && line <= m_document->blockCount()) {
            QTextCursor c(m_document->findBlockByNumber(line - 1));
            m_editor->setTextCursor(c);
        }
        return true;
    }
    // Reversing applies to this one search only; the stored options keep their direction.
    int flags = m_options & (kBackward | kCaseSensitive | kWholeWords);
    if (reverse)
        flags |= kBackward;
    const QString text = m_findText->currentText();
    const QTextCursor from = m_editor->textCursor();
    QTextCursor found;
    if (!text.isEmpty())
        found = m_document->find(text, from, QTextDocument::FindFlags(flags));
    if (found.isNull()) {
        emit sigMessage(QStringLiteral("no match found"));
        return false;
    }
    if (replace) {
        const QString with = m_replaceText->currentText();
        found.insertText(with);
        found.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, with.size());
    }
    m_editor->setTextCursor(found);
    return true;
}

int Finder::replaceAll()
{
    int count = 0;
    const int saved = m_options;
    m_options &= ~kBackward;
    // Each search starts behind the last replacement, so a replacement that contains the
    // search text is not found again.
    while (findNext(true, false))
        ++count;
    m_options = saved & ~kBackward;
    return count;
}

void Finder::findSelection()
{
    if (m_options == kUnset)
        evalChecks();
    m_options &= ~kBackward;
    const QTextCursor c = m_editor->textCursor();
    if (!c.hasSelection()) {
        emit sigMessage(QStringLiteral("No selection active"));
        return;
    }
    putOnTop(m_findText, c.selectedText());
    findNext(false, false);
}
