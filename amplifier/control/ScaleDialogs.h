// The questions, file dialogs and messages around loading and saving the SCALE and C-fast
// tables of the current KORV 4-family amplifier from the menus and the service: from and to
// the amplifier's EEPROM when the tables live there, else from and to table files. Core thread
// only; every question blocks it until the user answers.
#pragma once

namespace ScaleDialogs {

void InitModule();

// Ask, pick the file (file tables), act and report; true when the table was loaded or saved.
bool AskLoadScale();
bool AskSaveScale();
bool AskLoadCFast();
bool AskSaveCFast();

// Load the table from the EEPROM or from the current file name; a table file that is refused
// is shown with its reason in a box.
bool LoadScale();
bool LoadCFast();
// Store the working table into the EEPROM (with a large EEPROM; also into the file when the
// tables are kept on disk) or into the current file. True only when every write succeeded.
bool StoreScale();
bool StoreCFast();

// Reloads from the SCALE file name rebuilt for the current settings (the stimulus range
// decides the "_Ext" table), respectively from the CFAST file name rebuilt in its directory.
bool LoadScaleMenu();
bool LoadCFastMenu();

}  // namespace ScaleDialogs
