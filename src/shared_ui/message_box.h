#pragma once

#include <string>

class QWidget;

namespace pellar {

// A modal message titled "Pellar" with a single OK button, as every window of the program shows
// its messages.
void ShowMessageBox(QWidget* parent, const std::string& text);

// A question in the same look, answered Yes or No; No is the default, so that a key pressed by
// mistake changes nothing. True for Yes.
bool AskYesNo(QWidget* parent, const std::string& text);

}  // namespace pellar
