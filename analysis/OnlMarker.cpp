/*
 * Builds a modal dialog for one graph entry's marker and translates between the entry's stored
 * values and list rows. The caller runs showEntry(), then exec(), and after Save storeEntry(); the
 * dialog itself holds no entry and writes none on closing. evalMark() ties the connect box to the
 * marker kind, both when the user picks a kind and when an entry is shown.
 */
#include "analysis/OnlMarker.h"

#include "app/ListBox.h"
#include "graphics/GraphType.h"
#include "graphics/TraceColor.h"
#include "trees/OnlRecords.h"

#include <QtCore/QMetaEnum>
#include <QtCore/QSignalBlocker>
#include <QtGui/QPixmap>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// Name k labels the colour at table index kFirstColour + k, so the order must follow the colour
// table: "Red" is k = 5 and stands for index 41.
const char* const kColourNames[OnlMarker::kColours] = {
    "Navy", "Gray",  "Silver", "Light Gray", "Maroon",  "Red",  "Olive",  "Chocolate",
    "Green", "Lime", "Teal",   "Aqua",       "Crimson", "Blue", "Purple", "Fuchsia"};

template <typename T> T* MakeMarkerChild(QWidget* parent, const char* name)
{
    auto* w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

}  // namespace

OnlMarker::OnlMarker(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OnlMarker"));
    setWindowModality(Qt::ApplicationModal);
    resize(331, 250);
    setWindowTitle(tr("Modify Entry"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    mainLayout = new QVBoxLayout(this);
    mainLayout->setObjectName(QStringLiteral("mainLayout"));
    mainLayout->setSpacing(6);
    // The window is held at the size its layout asks for, and the user can't resize it.
    mainLayout->setSizeConstraint(QLayout::SetFixedSize);
    mainLayout->setContentsMargins(6, 6, 6, 6);
    propertiesGroup = MakeMarkerChild<QGroupBox>(this, "propertiesGroup");
    gridLayout = new QGridLayout(propertiesGroup);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setHorizontalSpacing(6);
    gridLayout->setVerticalSpacing(12);
    gridLayout->setContentsMargins(6, 6, 6, 6);

    MarkerLabel = MakeMarkerChild<QLabel>(propertiesGroup, "MarkerLabel");
    MarkerLabel->setText(tr("Marker Kind"));
    markerKind = MakeMarkerChild<ListBox>(propertiesGroup, "markerKind");
    MarkerLabel->setBuddy(markerKind);
    // The rows follow the keys of the enum, and showEntry() and storeEntry() use the row number as
    // the stored kind. This fits only while the enum's values run from 0 without gaps.
    const QMetaEnum kinds = QMetaEnum::fromType<GraphType::Marker>();
    for (int k = 0; k < kinds.keyCount(); ++k)
        markerKind->addItem(QString::fromLatin1(kinds.valueToKey(k)));
    gridLayout->addWidget(MarkerLabel, 0, 0);
    gridLayout->addWidget(markerKind, 0, 1);

    MarkerLabel_2 = MakeMarkerChild<QLabel>(propertiesGroup, "MarkerLabel_2");
    MarkerLabel_2->setText(tr("Marker Size"));
    markerSize = MakeMarkerChild<QSpinBox>(propertiesGroup, "markerSize");
    markerSize->setSuffix(QStringLiteral(" Px"));
    // The spin box clamps what it is given: a stored size of 14 shows as 10, and Save then stores
    // 10.
    markerSize->setRange(2, 10);
    MarkerLabel_2->setBuddy(markerSize);
    gridLayout->addWidget(MarkerLabel_2, 1, 0);
    gridLayout->addWidget(markerSize, 1, 1);

    colorSelLabel = MakeMarkerChild<QLabel>(propertiesGroup, "colorSelLabel");
    colorSelLabel->setText(tr("Marker Color"));
    colorSelection = MakeMarkerChild<ListBox>(propertiesGroup, "colorSelection");
    for (int k = 0; k < kColours; ++k) {
        QPixmap swatch(14, 14);
        swatch.fill(TraceColor::colorOf(kFirstColour + k));
        colorSelection->addItem(QString::fromLatin1(kColourNames[k]));
        colorSelection->setItemIcon(k, QIcon(swatch));
    }
    gridLayout->addWidget(colorSelLabel, 2, 0);
    gridLayout->addWidget(colorSelection, 2, 1);

    markConnect = MakeMarkerChild<QCheckBox>(propertiesGroup, "markConnect");
    markConnect->setText(tr("Connect Data Points"));
    gridLayout->addWidget(markConnect, 3, 0, 1, 2);
    useTrColor = MakeMarkerChild<QCheckBox>(propertiesGroup, "useTrColor");
    useTrColor->setText(tr("Same Color As Trace"));
    gridLayout->addWidget(useTrColor, 4, 0, 1, 2);

    mainLayout->addWidget(propertiesGroup);
    mainLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    buttonBox = MakeMarkerChild<QDialogButtonBox>(this, "buttonBox");
    buttonBox->setStandardButtons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    for (QAbstractButton* b : buttonBox->buttons())
        b->setStyleSheet(QStringLiteral("QPushButton{ min-width: 60px; }"));
    mainLayout->addWidget(buttonBox);

    // Each call puts the second widget behind the first, so the chain has to be built from front
    // to back.
    QWidget::setTabOrder(markerKind, markerSize);
    QWidget::setTabOrder(markerSize, colorSelection);
    QWidget::setTabOrder(colorSelection, markConnect);
    QWidget::setTabOrder(markConnect, useTrColor);
    QWidget::setTabOrder(useTrColor, buttonBox);
    markerKind->setFocus();

    // Closing only sets the result of exec(); the caller decides by it whether to fetch the
    // values.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(markerKind, &ListBox::sigIndexChanged, this, &OnlMarker::evalMark);
}

void OnlMarker::evalMark(int kind)
{
    if (kind == 0) {
        markConnect->setChecked(true);
        markConnect->setEnabled(false);
    } else {
        // Only unlocks the box. Going from an unconnected kind to 0 and back leaves it checked, as
        // the earlier choice isn't remembered.
        markConnect->setEnabled(true);
    }
}

// Colour index 41 gives row 5, while 20 gives -16 and so falls back to row 0; saving that stores
// 36. The connect box is set before the kind, so that evalMark() has the last word: an entry of
// kind 0 shows as connected even if it was stored otherwise.
void OnlMarker::showEntry(const Onl::GraphEntry& entry)
{
    const int colour = entry.markerColour - kFirstColour;
    colorSelection->setCurrentIndex(colour >= 0 && colour < kColours ? colour : 0);
    markerSize->setValue(entry.markerSize);
    markConnect->setChecked(entry.connect);
    useTrColor->setChecked(entry.sameColour);
    // A stored kind beyond the list shows the last row.
    markerKind->setCurrentIndex(std::min<int>(entry.markerKind, markerKind->count() - 1));
    // The lock follows the kind shown, also when the row did not change.
    evalMark(markerKind->currentIndex());
    markerKind->setFocus();
}

// Writes just these five fields and leaves the rest of the entry alone. It takes no lock;
// OnlGraph::editMarker() holds it around the call. A list without a selection has index -1, which
// counts as row 0 here and would otherwise turn the kind into 255.
void OnlMarker::storeEntry(Onl::GraphEntry& entry) const
{
    entry.markerColour = kFirstColour + std::max(0, colorSelection->currentIndex());
    entry.markerKind = uint8_t(std::max(0, markerKind->currentIndex()));
    entry.markerSize = int16_t(markerSize->value());
    entry.connect = markConnect->isChecked();
    entry.sameColour = useTrColor->isChecked();
}
