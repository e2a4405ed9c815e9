#pragma once
// The dialog "Modify Entry" of one online-graph entry: marker kind, marker size, marker colour,
// whether the points are joined and whether the entry takes its trace's colour. The graph
// manager owns it and runs it modally; it only shows and reports the controls.
#include <QtWidgets/QDialog>

class ListBox;
class QCheckBox;
class QDialogButtonBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QSpinBox;
class QVBoxLayout;

namespace Onl {
struct GraphEntry;
}

class OnlMarker : public QDialog {
    Q_OBJECT
public:
    // The first index of the sixteen marker colours in the colour table.
    static constexpr int kFirstColour = 36;
    static constexpr int kColours = 16;

    explicit OnlMarker(QWidget* parent = nullptr);

    // The controls show the entry; an index outside the marker colours shows the first one.
    void showEntry(const Onl::GraphEntry& entry);
    // The entry takes what the controls show.
    void storeEntry(Onl::GraphEntry& entry) const;

    QVBoxLayout* mainLayout = nullptr;
    QGroupBox* propertiesGroup = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* MarkerLabel = nullptr;
    ListBox* markerKind = nullptr;
    QLabel* MarkerLabel_2 = nullptr;
    QSpinBox* markerSize = nullptr;
    QLabel* colorSelLabel = nullptr;
    ListBox* colorSelection = nullptr;
    QCheckBox* markConnect = nullptr;
    QCheckBox* useTrColor = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

signals:
    void sigRedraw(int g, int e);

public slots:
    // Without markers the points must be joined, or the entry would show nothing.
    void evalMark(int kind);
};
