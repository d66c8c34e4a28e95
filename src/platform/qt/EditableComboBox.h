// Combo boxes the user types into.
#pragma once

#include <QComboBox>

namespace vondrel {

// Makes `box` take a typed text as it was typed (or, with `editable` false,
// a list to choose from). Qt gives an editable combo box a completer that
// completes what is typed inline with the first list entry it begins: a
// typed "1" would read "15" with nothing to show it. Every editable combo
// box of the program goes through here, so none of them completes.
inline void MakeEditable(QComboBox* box, bool editable = true) {
    box->setEditable(editable);
    if (editable) box->setCompleter(nullptr);
}

}  // namespace vondrel
