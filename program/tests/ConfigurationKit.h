#pragma once
// The Configuration window's parameter rows as a user sets them: a row found by its caption,
// its source set to an AD channel the amplifier leaves free, and its scaling chosen as a lookup
// table through the row's scale button and file dialog.
#include "program/tests/ProgramRunKit.h"

#include "app/ListBox.h"
#include "settings/ConfigurationForm.h"

#include <QtCore/QFileInfo>
#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>

namespace ConfigurationKit {

using namespace ProgramRunKit;

// The index of the parameter row captioned `caption`; -1 when the window has none.
inline int RowOf(ConfigurationForm* form, const QString& caption)
{
    for (int i = 0; i < ConfigurationForm::kScaleRows; ++i)
        if (form->scaleRows[i].caption && form->scaleRows[i].caption->text().trimmed() == caption)
            return i;
    return -1;
}

// The first AD channel the row's source list offers (the amplifier's monitor inputs cannot be
// chosen there) chosen as the row's source; the channel, -1 when none is free.
inline int ChooseAFreeAd(ConfigurationForm* form, int row)
{
    ListBox* source = form->scaleRows[row].source;
    for (int ad = 0; ad < 16; ++ad)
        if (source->itemText(ad) == "AD-" + QString::number(ad) && source->isItemEnabled(ad)) {
            ChooseEntry(source, ad);
            return ad;
        }
    return -1;
}

// The row's scale button clicked, its question answered "Lookup table" and `table` chosen in
// the file dialog that follows. `asked` and `dialogTitle` must live until the process ends.
inline void ChooseALookupTable(ConfigurationForm* form, int row, const QString& table, bool* asked,
                               QString* dialogTitle)
{
    Answer("Use Scaling factors or Lookup table?", "Lookup table", asked);
    new Answerer([table, dialogTitle](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        if (!d)
            return false;
        *dialogTitle = d->windowTitle();
        // Accepted at once with the name typed: while the program writes a data file the dialog
        // keeps putting back the file it opened with, so a choice never holds for a later look.
        ChooseFile(d, table);
        if (QFileInfo(d->selectedFiles().value(0)).absoluteFilePath() != QFileInfo(table).absoluteFilePath())
            return false;
        QMetaObject::invokeMethod(d, "accept");
        return true;
    });
    QTest::mouseClick(form->scaleRows[row].scale, Qt::LeftButton);
}

}  // namespace ConfigurationKit
