// The "Keyboard Layout" selector of the password dialogs: built from the
// layouts LayoutListService offers, with the active layout preselected; a
// pick in the dialog switches the layout through KeyboardService.
#pragma once

#include "contracts/DialogService.h"
#include "contracts/KeyboardService.h"
#include "contracts/LayoutListService.h"

// A new selector for the password dialogs, from ListLayouts (AllLayouts
// TRUE) or ListUserLayouts, or null when LayoutListService is absent or no
// pool is left. Current (may be null) is the active layout: the last choice
// with that Id is preselected, else the first.
// A listing that fails gives an all-zero selector (no label, no choices, no
// callback). A choice that cannot be allocated ends the choice array there.
// The selector and everything it points to belong to the caller, who
// releases them with FreeLayoutSelectors.
LayoutSelector *BuildLayoutSelector(const EFI_GUID *Current, BOOLEAN AllLayouts);

// Releases the selectors in the first two slots of a layout array and nulls
// those slots. Nothing for a null array.
VOID FreeLayoutSelectors(LayoutSelector **Array);

// The selector's callback: makes Id the active layout with SetLayout.
// EFI_INVALID_PARAMETER: Id null. Otherwise the locate failure or the status
// of SetLayout.
EFI_STATUS EFIAPI OnLayoutChosen(EFI_GUID *Id);
