/*
 * A modal dialog in which the user picks one function code by radio button, with a help pane
 * beside the tabs. The constructor builds the form from the catalogue's groups, preselects code 10
 * and joins all buttons into one exclusive group. From then on a code arrives either through
 * setFunction or, by a click, through newSelection; both store it in `code` and refresh the pane,
 * which shows the help page from disk or else the text of Summary. Button and code are tied only
 * by the object name "function_<code>". A click changes `code` at once and Cancel does not put it
 * back, so it counts only after the dialog was accepted.
 */
#include "analysis/online/OnlFunction.h"

#include "analysis/online/FunctionCatalogue.h"

#include "app/ScreenFit.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// Uses the class name as a fixed context, so the free functions here find the same translations as
// the members. Without a translation the text comes back as it is.
QString Tr(const char* text) { return QCoreApplication::translate("OnlFunction", text); }

// This array and the titles below are parallel, indexed by the tab number of a group; buildForm
// counts to 4 to match.
const char* const kTabNames[] = {"standardFunctions", "TraceFunctions", "PowerFunctions", "HistoFunctions"};
const char* const kTabTitles[] = {"Measure Functions", "Trace Functions", "Power Spectra", "Histogram Functions"};

// Null for codes without a button, such as 1, 69 and those above 117. Buttons in the hidden group
// are found too.
QRadioButton* ButtonOf(QObject* dialog, int code)
{
    return dialog->findChild<QRadioButton*>(QStringLiteral("function_%1").arg(code));
}

// The tab and group box that hold a code's button; empty for a code without one.
QString PlaceOf(int code)
{
    // Searches the layout itself instead of asking TabOf, since the group's title is needed as
    // well.
    int count = 0;
    const FunctionCatalogue::Group* groups = FunctionCatalogue::Groups(count);
    for (int g = 0; g < count; ++g)
        for (int i = 0; i < groups[g].count; ++i)
            if (groups[g].codes[i] == code)
                return Tr(kTabTitles[groups[g].tab]) + QStringLiteral(", ") + Tr(groups[g].title);
    return QString();
}

}  // namespace

// Builds rich text in stages: name and code, then the kind of result, then the settings that
// apply. Code 10 gives "one value per sweep" and a list of four: the trace, the cursor section,
// cursor adjustment and the Y segment offset.
QString OnlFunction::Summary(int code)
{
    if (code < 0)
        return QString();
    // Null, because only the name is wanted. It is escaped since it goes into markup, where a < or
    // & would be misread.
    const QString name = FunctionCatalogue::FunctionTypeName(code, nullptr).toHtmlEscaped();
    QString html = QStringLiteral("<h3>%1</h3>").arg(name);
    const QString place = PlaceOf(code);
    // The three texts go in with a single arg call, so a % inside one of them is not taken for a
    // placeholder. The separator stays outside the escaping, or its entity would show as plain
    // text.
    html += QStringLiteral("<p>%1 %2%3</p>").arg(Tr("Function code"), QString::number(code),
                                                 place.isEmpty() ? QString() : QStringLiteral(" &middot; ") + place.toHtmlEscaped());
    // Traits would answer such a code with those of code 69, which say nothing about it, so the
    // text ends with the name and the number.
    if (code >= FunctionCatalogue::kCodes)
        return html;
    static const char* const kResults[] = {"one value per sweep", "a trace", "a power spectrum", "a histogram"};
    const FunctionCatalogue::FunctionTraits t = FunctionCatalogue::Traits(code);
    // Keeps the index within the four texts of kResults, which follow the values of FunctionKind.
    const int kind = t.kind >= 0 && t.kind < 4 ? t.kind : 0;
    html += QStringLiteral("<p>%1: %2</p>").arg(Tr("Result"), Tr(kResults[kind]));
    const struct {
        bool on;
        const char* text;
    } settings[] = {
        {t.usesTraceY, "the trace it reads"},
        {t.usesCursors, "the section between its cursors"},
        {t.usesCursorAdjust, "cursor adjustment"},
        {t.usesCrossingMode, "the crossing mode"},
        {t.usesFit, "a fit"},
        {t.usesBaselineMode, "the baseline"},
        {t.allowsAutoBounds, "automatic bounds"},
        {t.usesConstant, "a constant"},
        {t.usesPercentThreshold, "a threshold in percent"},
        {t.usesIntegerInput, "a whole number"},
        {t.usesAmplitudeTrace, "an amplitude trace"},
        {t.usesXScaling, "the X scaling"},
        {t.usesOperandA, "the result of function A"},
        {t.usesOperandB, "the result of function B"},
        {t.usesSegmentOffsetX, "a segment offset in X"},
        {t.usesSegmentOffsetY, "a segment offset in Y"},
        {t.usesInputIndex, "an input index"},
    };
    QStringList used;
    for (const auto& s : settings)
        if (s.on)
            used << Tr(s.text);
    // A code without flags, such as 0, gets no list instead of an empty one. The joined text
    // closes and opens the items between entries; the outer pair comes from the pattern.
    if (!used.isEmpty())
        html += QStringLiteral("<p>%1:</p><ul><li>%2</li></ul>").arg(Tr("Set up with"), used.join(QStringLiteral("</li><li>")));
    return html;
}

// The form has to come first, since everything after it looks up or uses its widgets.
OnlFunction::OnlFunction(QWidget* parent) : QDialog(parent), group(new QButtonGroup())
{
    buildForm();
    code = 10;
    if (QRadioButton* b = ButtonOf(this, code))
        b->setChecked(true);
    tabWidget->setCurrentIndex(FunctionCatalogue::TabOf(code));
    // Needed here because checking a button from code does not emit buttonClicked.
    updateHelp(code);
    // Only hidden, not removed: its buttons still join the group below, and setFunction can still
    // check one of them.
    if (auto* hidden = findChild<QGroupBox*>(QStringLiteral("secmGroup")))
        hidden->hide();
    // Radio buttons exclude each other by themselves only within one parent, here one group box.
    // The shared group extends this over all boxes and tabs, so that one choice holds for the
    // whole dialog.
    group->setExclusive(true);
    for (QRadioButton* b : findChildren<QRadioButton*>())
        group->addButton(b);
    // Emitted for user clicks, not for setChecked, so setFunction does not come back through
    // newSelection. QOverload picks the signal variant that passes the button.
    connect(group, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this, &OnlFunction::newSelection);
    for (QAbstractButton* b : buttonBox->buttons())
        b->setStyleSheet(QStringLiteral("QPushButton{ min-width: 60px; }"));
    // Taller than a laptop screen: it scrolls there, OK and Cancel within reach.
    ScreenFit::Keep(this);
}

// The button group has no parent: every button is the dialog's child and dies with it.
OnlFunction::~OnlFunction() { delete group; }

// Creates the widgets and their layouts from the catalogue, leaving the choice of a code to the
// constructor.
void OnlFunction::buildForm()
{
    setObjectName(QStringLiteral("OnlFunction"));
    setWindowTitle(Tr("Analysis Functions"));
    setWindowModality(Qt::ApplicationModal);
    setModal(true);
    resize(1162, 771);

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(6);
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    outer->addLayout(row, 1);

    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    // Fixed in width, so extra width of the window goes to the help column, which has the stretch.
    tabWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    row->addWidget(tabWidget);

    auto* helpColumn = new QVBoxLayout();
    helpColumn->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));
    helpView = new QLabel(this);
    helpView->setObjectName(QStringLiteral("helpView"));
    helpView->setMinimumWidth(400);
    helpView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QFont font = helpView->font();
    font.setPointSize(10);
    helpView->setFont(font);
    helpView->setFrameShape(QFrame::StyledPanel);
    helpView->setFrameShadow(QFrame::Sunken);
    helpView->setMargin(10);
    helpView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    helpView->setWordWrap(true);
    helpView->setTextInteractionFlags(Qt::NoTextInteraction);
    helpView->setOpenExternalLinks(false);
    helpColumn->addWidget(helpView);
    row->addLayout(helpColumn, 1);

    int groupCount = 0;
    const FunctionCatalogue::Group* groups = FunctionCatalogue::Groups(groupCount);
    // One page per tab, each going through the whole group table and taking its own entries. Tab 0
    // becomes six columns; the others have one each.
    for (int tab = 0; tab < 4; ++tab) {
        auto* page = new QWidget();
        page->setObjectName(QString::fromLatin1(kTabNames[tab]));
        auto* columns = new QHBoxLayout(page);
        columns->setSpacing(6);
        columns->setContentsMargins(6, 6, 6, 6);
        QVBoxLayout* column = nullptr;
        // No group has column -1, so the first entry of a page always opens a column.
        int columnIndex = -1;
        for (int g = 0; g < groupCount; ++g) {
            const FunctionCatalogue::Group& entry = groups[g];
            if (entry.tab != tab)
                continue;
            // A change of number closes the running column with a stretch, which pushes its boxes
            // to the top, and begins the next. Going back to an earlier number would open a
            // further column instead of continuing the old one.
            if (entry.column != columnIndex) {
                if (column)
                    column->addStretch(1);
                column = new QVBoxLayout();
                column->setSpacing(6);
                columns->addLayout(column);
                columnIndex = entry.column;
            }
            auto* box = new QGroupBox(Tr(entry.title), page);
            box->setObjectName(QString::fromLatin1(entry.objectName));
            if (QLatin1String(entry.objectName) == QLatin1String("groupBox_3")) {
                box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
                box->setMinimumHeight(300);
            }
            auto* buttons = new QVBoxLayout(box);
            buttons->setSpacing(6);
            buttons->setContentsMargins(6, 6, 6, 6);
            for (int i = 0; i < entry.count; ++i) {
                const int c = entry.codes[i];
                // The temporary Latin-1 bytes live until the end of this statement, long enough
                // for Tr to read them.
                auto* b = new QRadioButton(Tr(FunctionCatalogue::ButtonLabel(c).toLatin1().constData()), box);
                // ButtonOf and newSelection depend on this exact form of the name.
                b->setObjectName(QStringLiteral("function_%1").arg(c));
                buttons->addWidget(b);
            }
            column->addWidget(box);
        }
        // The loop closes a column only when another one follows, so the last is closed here.
        if (column)
            column->addStretch(1);
        // The trace, spectrum and histogram groups sit at the top left of their tabs.
        columns->addStretch(1);
        tabWidget->addTab(page, Tr(kTabTitles[tab]));
    }
    tabWidget->setCurrentIndex(0);
    // Has to wait until all pages are added, because the size hint takes in the widest of them.
    tabWidget->setFixedWidth(tabWidget->sizeHint().width());

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    outer->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The first tab's longest column is taller than the form's own size with most fonts: open
    // large enough to show every group and the OK row instead of leaving it to the window system.
    resize(size().expandedTo(minimumSizeHint()));
}

// Stores the value even when it has no button, as for 69 or 200. The button checked before then
// stays checked, tab 0 comes to the front and the pane describes the value given.
void OnlFunction::setFunction(uint8_t value)
{
    code = value;
    if (QRadioButton* b = ButtonOf(this, value))
        b->setChecked(true);
    else
        qDebug().noquote() << QStringLiteral("ERROR: Function ID not found: %1").arg(value);
    tabWidget->setCurrentIndex(FunctionCatalogue::TabOf(value));
    updateHelp(value);
}

// Gets the code back from the button's name: "function_41" leaves "41", which becomes 41. A name
// that does not end up as a number is logged and the choice stays as it was.
void OnlFunction::newSelection(QAbstractButton* button)
{
    if (!button)
        return;
    QString name = button->objectName();
    name.remove(QStringLiteral("function_"), Qt::CaseSensitive);
    bool ok = false;
    const int value = name.toInt(&ok, 10);
    if (!ok) {
        qDebug().noquote() << QStringLiteral("Error in converting widget name to ID: ") + button->objectName();
        return;
    }
    // Tested before the cast to eight bits, which would otherwise turn 300 into 44, a valid but
    // different code.
    if (value < 0 || value >= FunctionCatalogue::kCodes)
        return;
    code = uint8_t(value);
    updateHelp(value);
}

void OnlFunction::updateHelp(int index)
{
    if (index < 0)
        return;
    // Replaces the pane's text even when no page was read, which the test below relies on:
    // otherwise the previous function's text would remain. An empty page file counts as missing.
    loadHelp(FunctionCatalogue::HelpPagePath(index));
    // Without its page the pane still says what is chosen: the name, where it sits and what a
    // function of this code is set up with.
    if (helpView->text().isEmpty())
        helpView->setText(Summary(index));
}

// An empty path or a file that cannot be opened is no error here; the pane is cleared and the
// caller fills it.
void OnlFunction::loadHelp(const QString& path)
{
    QString text;
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        // readLine drops the line ends, so each is put back to keep words on neighbouring lines
        // apart.
        while (!in.atEnd())
            text += in.readLine() + QLatin1Char('\n');
        file.close();
    }
    // The label decides by the content whether to show rich or plain text, so both HTML pages and
    // plain ones work.
    helpView->setText(text);
}
