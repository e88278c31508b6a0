// Where the disc program's windows first appear. Without a window manager a
// new window stands where the program puts it, by default in the top left
// corner of the screen, away from the CD wizard that started the program
// and piled on the program's other windows; with one, the manager takes the
// program's place as a wish.
#pragma once

#include <QWidget>

namespace trimora::disc {

// Shows window (raised, activation left to the caller), placed the first
// time in the middle of the screen, where the wizard stands over the main
// window, or, with under given, just below where under stands or will
// stand, so that neither hides the other; a window placed before, by the
// program or the operator, keeps its place.
void ShowInTheMiddle(QWidget* window, QWidget* under = nullptr);

}  // namespace trimora::disc
