/*
 * Builds the window's widgets in one pass and leaves their pointers in the form's fields; no
 * signals are connected here. Small helpers make the recurring kinds of button, edit and label, so
 * that size, focus and object name are settled in one place. Icons come from the Qt resources or
 * are drawn on the spot. setupUi goes from the outside in: the two frames first, then the rows of
 * the main frame from top to bottom, then the options frame. Parents are made before their
 * children and delete them in the end, so the form itself owns nothing.
 */
#include "display/TreeDlgForm.h"

#include "app/ListBox.h"
#include "app/ToggleButton.h"
#include "app/TreeHandler.h"

#include <QtCore/QFile>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// The picture of a resource; where the program carries none, a plain drawn one: a glyph for
// the arrows and a letter for the tool buttons.
QPixmap Picture(const QString& resource, const QString& glyph, int size)
{
    if (QFile::exists(resource)) {
        QPixmap p(resource);
        // A resource that exists but can't be decoded gives a null pixmap; it falls through to the
        // drawn picture instead of leaving an empty button.
        if (!p.isNull())
            return p;
    }
    QPixmap p(size, size);
    // A new pixmap starts with undefined content, so it is cleared before the rounded corners are
    // drawn over it.
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 60, 90), 1));
    painter.setBrush(QColor(225, 232, 242));
    // Inset by one pixel so that the border stays inside the picture: at size 36 the rectangle
    // runs from 1 to 35 and the one pixel pen covers 0.5 to 35.5.
    painter.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), 4, 4);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(size / 2);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
    return p;
}

// The down picture is filed under the On state, which Qt picks for a checked button. Without one
// the same picture serves both states, and if its resource is absent the glyph is drawn for it as
// well.
QIcon Icon(const char* name, const QString& glyph, int size, const char* down = nullptr)
{
    QIcon icon(Picture(QStringLiteral(":/") + QLatin1String(name), glyph, size));
    if (down)
        icon.addPixmap(Picture(QStringLiteral(":/") + QLatin1String(down), glyph, size), QIcon::Normal, QIcon::On);
    return icon;
}

// A 36 pixel icon in a fixed 40 pixel button leaves 2 pixels on each side. The button refuses the
// focus, so a click on it doesn't take the keyboard away from the tree or an edit.
QToolButton* ToolButton(QWidget* parent, const char* name, const char* icon, const QString& glyph,
                        const char* down = nullptr)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(40, 40);
    b->setIcon(Icon(icon, glyph, 36, down));
    b->setIconSize(QSize(36, 36));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QToolButton* NavButton(QWidget* parent, const char* name, const char* icon, const QString& glyph)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    // A maximum, not a fixed size as for the tool buttons: the layout may make these smaller when
    // the column gets tight.
    b->setMaximumSize(24, 24);
    b->setIcon(Icon(icon, glyph, 22));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QPushButton* PushButton(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFocusPolicy(Qt::NoFocus);
    // In a dialog, push buttons are auto-default unless told otherwise, and Return could then
    // press whichever one Qt picked. Switched off here, it leaves that role to the button that
    // setupUi makes the default.
    b->setAutoDefault(false);
    return b;
}

// Unlike the buttons, the edit keeps its normal focus policy, since it has to be typed into. Text
// beyond 31 characters is cut off, also when it is pasted.
QLineEdit* MatchEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setPlaceholderText(QStringLiteral("match..."));
    e->setClearButtonEnabled(true);
    e->setMaxLength(31);
    return e;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

} // namespace

// To be called once per form: a second call would build a second set of widgets on the window and
// overwrite the pointers to the first.
void TreeDlgForm::setupUi(QWidget* w)
{
    w->setObjectName(QStringLiteral("TreeDlg"));
    w->resize(447, 727);
    w->setMinimumSize(300, 300);
    w->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);

    mainLayout = new QHBoxLayout(w);
    mainLayout->setObjectName(QStringLiteral("mainLayout"));
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    // The layout leaves the window's size limits alone, so the 300 by 300 minimum set above is the
    // one that holds, even while both frames are shown and together ask for 260 + 160 = 420
    // pixels.
    mainLayout->setSizeConstraint(QLayout::SetNoConstraint);

    mainFrame = new QFrame(w);
    mainFrame->setObjectName(QStringLiteral("mainFrame"));
    mainFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mainFrame->setMinimumWidth(260);
    mainFrame->setFrameShape(QFrame::StyledPanel);
    mainFrame->setFrameShadow(QFrame::Raised);
    tweakFrame = new QFrame(w);
    tweakFrame->setObjectName(QStringLiteral("tweakFrame"));
    // Fixed in width while the main frame expands, so extra window width goes to the tree and not
    // to the options.
    tweakFrame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    tweakFrame->setFrameShape(QFrame::StyledPanel);
    tweakFrame->setFrameShadow(QFrame::Raised);
    tweakFrame->setMinimumWidth(160);
    mainLayout->addWidget(mainFrame);
    mainLayout->addWidget(tweakFrame);

    auto* column = new QVBoxLayout(mainFrame);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);

    // Tool bar.
    auto* bar = new QHBoxLayout;
    TreeDlg_File = ToolButton(mainFrame, "TreeDlg_File", "toolbutton_file.png", QStringLiteral("F"),
                              "toolbutton_file_down.png");
    TreeDlg_File->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    // The menu opens on the press itself, with no separate click action. The menus are not
    // attached here, neither for this button nor for the two others that pop up.
    TreeDlg_File->setPopupMode(QToolButton::InstantPopup);
    TreeDlg_Merge = ToolButton(mainFrame, "TreeDlg_Merge", "toolbutton_merge.png", QStringLiteral("M"));
    TreeDlg_Data = ToolButton(mainFrame, "TreeDlg_Data", "toolbutton_data.png", QStringLiteral("D"),
                              "toolbutton_data_down.png");
    TreeDlg_Data->setPopupMode(QToolButton::InstantPopup);
    TreeDlg_Buff = ToolButton(mainFrame, "TreeDlg_Buff", "toolbutton_buffer.png", QStringLiteral("B"));
    TreeDlg_Buff->setPopupMode(QToolButton::InstantPopup);
    TreeDlg_Lock = new QLabel(mainFrame);
    TreeDlg_Lock->setObjectName(QStringLiteral("TreeDlg_Lock"));
    // Starts disabled, which draws the lock greyed. It is a label and not a button, so it shows a
    // state and takes no clicks of its own.
    TreeDlg_Lock->setEnabled(false);
    TreeDlg_Lock->setMinimumSize(32, 32);
    TreeDlg_Lock->setMaximumSize(40, 40);
    // Lets the 32 pixel picture grow with the label, which the layout may stretch up to 40 pixels.
    TreeDlg_Lock->setScaledContents(true);
    TreeDlg_Lock->setPixmap(Picture(QStringLiteral(":/lock.png"), QStringLiteral("L"), 32));
    TreeDlg_Tweak = ToolButton(mainFrame, "TreeDlg_Tweak", "toolbutton_tweak.png", QStringLiteral("..."),
                               "toolbutton_tweak_down.png");
    // Checkable, so the button stays down after a click and then shows its down picture.
    TreeDlg_Tweak->setCheckable(true);
    TreeDlg_Tweak->setText(QStringLiteral("..."));
    // The casts give the list a single element type, as it mixes tool buttons with a label. The
    // order of the list is the order on screen.
    for (QWidget* b : {static_cast<QWidget*>(TreeDlg_File), static_cast<QWidget*>(TreeDlg_Merge),
                       static_cast<QWidget*>(TreeDlg_Data), static_cast<QWidget*>(TreeDlg_Buff),
                       static_cast<QWidget*>(TreeDlg_Lock)})
        bar->addWidget(b);
    // The stretch takes the free width and so pushes the tweak button to the right edge.
    bar->addStretch(1);
    bar->addWidget(TreeDlg_Tweak);
    column->addLayout(bar);

    // Mark and find panel.
    markExpansion = new QGroupBox(mainFrame);
    markExpansion->setObjectName(QStringLiteral("markExpansion"));
    markExpansion->setFlat(true);
    markLayout = new QGridLayout(markExpansion);
    markLayout->setObjectName(QStringLiteral("markLayout"));
    markLayout->setSpacing(2);
    TreeDlg_FindNext = PushButton(markExpansion, "TreeDlg_FindNext", QStringLiteral("Find Next ..."));
    TreeDlg_FindString = MatchEdit(markExpansion, "TreeDlg_FindString");
    TreeDlg_MarkAll = PushButton(markExpansion, "TreeDlg_MarkAll", QStringLiteral("Mark All ..."));
    TreeDlg_MarkString = MatchEdit(markExpansion, "TreeDlg_MarkString");
    TreeDlg_MarkIt = PushButton(markExpansion, "TreeDlg_MarkIt", QStringLiteral("Mark"));
    TreeDlg_UnmarkIt = PushButton(markExpansion, "TreeDlg_UnmarkIt", QStringLiteral("Unmark"));
    TreeDlg_ShowIt = PushButton(markExpansion, "TreeDlg_ShowIt", QStringLiteral("Replay"));
    // Return in the dialog presses this button, the one exception to the auto-default that
    // PushButton switches off.
    TreeDlg_ShowIt->setDefault(true);
    TreeDlg_Text = PushButton(markExpansion, "TreeDlg_Text", QStringLiteral("Text"));
    TreeDlg_Label = PushButton(markExpansion, "TreeDlg_Label", QStringLiteral("Label"));
    // The panel has four columns. The two upper rows split them in halves, button left and edit
    // right; the rows below use single columns.
    markLayout->addWidget(TreeDlg_FindNext, 0, 0, 1, 2);
    markLayout->addWidget(TreeDlg_FindString, 0, 2, 1, 2);
    markLayout->addWidget(TreeDlg_MarkAll, 1, 0, 1, 2);
    markLayout->addWidget(TreeDlg_MarkString, 1, 2, 1, 2);
    markLayout->addWidget(TreeDlg_MarkIt, 2, 0);
    markLayout->addWidget(TreeDlg_UnmarkIt, 2, 1);
    markLayout->addWidget(TreeDlg_ShowIt, 3, 0);
    markLayout->addWidget(TreeDlg_Text, 3, 1);
    markLayout->addWidget(TreeDlg_Label, 3, 2);
    // The first two columns keep their width, while the last two share what is left at one to two,
    // as far as their minimums allow.
    const int minWidths[] = {60, 60, 40, 100};
    const int stretches[] = {0, 0, 2, 4};
    for (int c = 0; c < 4; ++c) {
        markLayout->setColumnMinimumWidth(c, minWidths[c]);
        markLayout->setColumnStretch(c, stretches[c]);
    }
    column->addWidget(markExpansion);

    // The tree view with the navigation column beside it.
    auto* treeRow = new QHBoxLayout;
    TreeDlg_Select = new TreeHandler(mainFrame);
    TreeDlg_Select->setObjectName(QStringLiteral("TreeDlg_Select"));
    TreeDlg_Select->header()->hide();
    TreeDlg_Select->setAlternatingRowColors(true);
    // With equal row heights the view can work out positions without measuring each row, which
    // matters for recordings with many sweeps. A row of a different height would be laid out
    // wrongly.
    TreeDlg_Select->setUniformRowHeights(true);
    TreeDlg_Select->setRootIsDecorated(true);
    // The view doesn't scroll by itself when its current row changes, so code that selects a row
    // has to call scrollTo as well.
    TreeDlg_Select->setAutoScroll(false);
    TreeDlg_Select->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeDlg_Select->setSelectionBehavior(QAbstractItemView::SelectItems);
    TreeDlg_Select->setEditTriggers(QAbstractItemView::EditKeyPressed);
    TreeDlg_Select->setExpandsOnDoubleClick(false);
    TreeDlg_Select->setAnimated(false);
    // Rows must stay in the order of the child nodes: rows are found by position, and new ones are
    // appended behind the last.
    TreeDlg_Select->setSortingEnabled(false);
    TreeDlg_Select->setWordWrap(false);
    treeRow->addWidget(TreeDlg_Select, 1);

    macroExpansion = new QGroupBox(mainFrame);
    macroExpansion->setObjectName(QStringLiteral("macroExpansion"));
    macroExpansion->setFlat(true);
    macroExpansion->setMaximumWidth(50);
    auto* grid = new QGridLayout(macroExpansion);
    grid->setObjectName(QStringLiteral("gridLayout3"));
    TreeDlg_Expand = NavButton(macroExpansion, "TreeDlg_Expand", "tree-expand.png", QStringLiteral("+"));
    TreeDlg_Collapse = NavButton(macroExpansion, "TreeDlg_Collapse", "tree-collapse.png", QStringLiteral("-"));
    TreeDlg_ScrollHome = NavButton(macroExpansion, "TreeDlg_ScrollHome", "go-home.png", QStringLiteral("\u21e4"));
    TreeDlg_ScrollPageUp = NavButton(macroExpansion, "TreeDlg_ScrollPageUp", "go-pageup.png", QStringLiteral("\u21de"));
    TreeDlg_ScrollUp = NavButton(macroExpansion, "TreeDlg_ScrollUp", "go-up.png", QStringLiteral("\u2191"));
    TreeDlg_ScrollLeft = NavButton(macroExpansion, "TreeDlg_ScrollLeft", "go-left.png", QStringLiteral("\u2190"));
    TreeDlg_ScrollRight = NavButton(macroExpansion, "TreeDlg_ScrollRight", "go-right.png", QStringLiteral("\u2192"));
    TreeDlg_ScrollDown = NavButton(macroExpansion, "TreeDlg_ScrollDown", "go-down.png", QStringLiteral("\u2193"));
    TreeDlg_ScrollPageDown =
        NavButton(macroExpansion, "TreeDlg_ScrollPageDown", "go-pagedown.png", QStringLiteral("\u21df"));
    TreeDlg_ScrollEnd = NavButton(macroExpansion, "TreeDlg_ScrollEnd", "go-end.png", QStringLiteral("\u21e5"));
    int row = 0;
    // A null entry stands for a gap of 8 pixels that uses up a grid row. Expand and collapse thus
    // take rows 0 and 1, the gap row 2, and home follows in row 3.
    for (QWidget* b : {TreeDlg_Expand, TreeDlg_Collapse, static_cast<QToolButton*>(nullptr), TreeDlg_ScrollHome,
                       TreeDlg_ScrollPageUp, TreeDlg_ScrollUp, static_cast<QToolButton*>(nullptr), TreeDlg_ScrollLeft,
                       TreeDlg_ScrollRight, static_cast<QToolButton*>(nullptr), TreeDlg_ScrollDown,
                       TreeDlg_ScrollPageDown, TreeDlg_ScrollEnd}) {
        if (b)
            grid->addWidget(b, row, 0);
        else
            grid->setRowMinimumHeight(row, 8);
        ++row;
    }
    // After the loop the counter is one past the last button, at 13. Stretching that empty row
    // keeps the buttons together at the top.
    grid->setRowStretch(row, 1);
    treeRow->addWidget(macroExpansion);
    column->addLayout(treeRow, 1);

    selectInfo = new QLineEdit(mainFrame);
    selectInfo->setObjectName(QStringLiteral("selectInfo"));
    selectInfo->setReadOnly(true);
    selectInfo->setFrame(false);
    selectInfo->setFocusPolicy(Qt::NoFocus);
    selectInfo->setAutoFillBackground(true);
    selectInfo->setText(QStringLiteral("no data"));
    column->addWidget(selectInfo);

    // Options panel.
    auto* options = new QGridLayout(tweakFrame);
    TreeDlg_Auto = new ToggleButton(tweakFrame);
    TreeDlg_Auto->setObjectName(QStringLiteral("TreeDlg_Auto"));
    TreeDlg_Auto->setCheckable(true);
    AutoShowH = Label(tweakFrame, "AutoShowH", QStringLiteral("Auto Replay"));
    TreeDlg_Details = new ToggleButton(tweakFrame);
    TreeDlg_Details->setObjectName(QStringLiteral("TreeDlg_Details"));
    TreeDlg_Details->setCheckable(true);
    detailsH = Label(tweakFrame, "detailsH", QStringLiteral("Show Options"));
    const QString help = QStringLiteral("The OnOff Toggle Button is an alternative to the standard checkbox widget.");
    TreeDlg_Auto->setWhatsThis(help);
    TreeDlg_Details->setWhatsThis(help);
    viewLabel = Label(tweakFrame, "viewLabel", QStringLiteral("Show Level"));
    TreeDlg_Visible = new ListBox(tweakFrame);
    TreeDlg_Visible->setObjectName(QStringLiteral("TreeDlg_Visible"));
    options->addWidget(TreeDlg_Auto, 0, 0);
    options->addWidget(AutoShowH, 0, 1);
    options->addWidget(TreeDlg_Details, 1, 0);
    options->addWidget(detailsH, 1, 1);
    options->addWidget(viewLabel, 2, 0, 1, 2);
    options->addWidget(TreeDlg_Visible, 3, 0, 1, 2);
    // Row 4 is empty and takes the spare height, which keeps the options at the top of the frame.
    options->setRowStretch(4, 1);
    // Hidden explicitly, so the frame stays away when the window is shown, until something shows
    // it by name.
    tweakFrame->hide();
}
