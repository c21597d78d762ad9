// The chipset family a card's identification names, by the model texts of
// the families' firmware and their makers' names: the card in front of the
// tool is checked against the TYPE before anything changes it.
#pragma once

// Called by attach_family_differs: 1 TI, 2 ROCKWELL, 3 ISDN, 4 LUCENT; 0
// when text names none of them.
int family_of_text(const char* text);
// Called by attach_family_differs: "TI", "ROCKWELL", "ISDN", "LUCENT"; ""
// outside 1 to 4.
const char* family_name(int family);
// Called by the upgrade pass after the attach's identification (n_ath3,
// then n_ati3): 0 when it names no family or the family of saction;
// otherwise the family it names, with "the card answers as TI (TYPE 1);
// TYPE 2 was given" shown.
int attach_family_differs();
