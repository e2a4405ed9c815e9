/*
 * Builds the fixed-size alert window: three lines of text, a row of three buttons and a check box,
 * with no signal connections made here.
 */
#include "amplifier/drivers/VekoAlertWindow.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

template <class W>
W* AlertControl(QWidget* parent, const char* name, const char* text)
{
    // The parent given to the constructor owns the control under Qt's object rules, so nothing
    // here deletes it.
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setText(QString::fromLatin1(text));
    return w;
}

}  // namespace

VeskAlertWindow::VeskAlertWindow(ActionPool* program) : CoreDialog(program)
{
    setObjectName(QStringLiteral("VeskAlert"));
    auto* main = new QVBoxLayout(this);
    main->setObjectName(QStringLiteral("mainLayout"));
    main->setContentsMargins(12, 12, 12, 12);
    main->setSpacing(6);
    // The window takes the size its texts need, whatever the font.
    main->setSizeConstraint(QLayout::SetFixedSize);
    // Object names join the dialog name and the item name with an underscore, as in
    // VeskAlert_Text1 for item Text1 of VeskAlert; a name changed on one side only no longer
    // matches the other.
    for (const auto& line : {std::pair<const char*, const char*>{"VeskAlert_Text1", "Open feedback loop detected."},
                             {"VeskAlert_Text2", "To continue, insert pipettes into bath and"},
                             {"VeskAlert_Text3", "choose clamp mode:"}}) {
        QLabel* label = AlertControl<QLabel>(this, line.first, line.second);
        label->setFocusPolicy(Qt::NoFocus);
        main->addWidget(label);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("buttonLayout"));
    buttons->setSpacing(6);
    buttons->addWidget(AlertControl<QPushButton>(this, "VeskAlert_TuneMode", "Tune"));
    buttons->addWidget(AlertControl<QPushButton>(this, "VeskAlert_ClampMode", "Clamp"));
    buttons->addWidget(AlertControl<QPushButton>(this, "VeskAlert_OffMode", "Off"));
    main->addLayout(buttons);
    main->addWidget(AlertControl<QCheckBox>(this, "VeskAlert_ShowAlert", "Show Alert"));
    // Takes the object name set at the top, so that line must run first.
    setName(objectName().toLatin1());
    setWindowTitle(QStringLiteral("Vesk40 Clamp Control"));
}
