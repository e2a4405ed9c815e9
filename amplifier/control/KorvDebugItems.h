// The debug aids' items in the core "Amplifier" dialog: defined, listed, bound and refreshed
// through the panel layer's debug entries, for the KORV 300 ("Korv300Debug.On") and the
// KORV 4 family ("Korv4Debug.On").
#pragma once

namespace KorvDebugItems {

// Fills the panel layer's debug entries with the procedures below.
void Install();

void DefineItems();   // checks the option files first
void FillLists();
void BindItems();
void Refresh();

}  // namespace KorvDebugItems
