// Where the disc program's windows first appear. Without a window manager a
// new window stands where the program puts it, by default in the top left
// corner of the screen, away from the CD wizard that started the program
// and piled on the program's other windows; with one, the manager takes the
// program's place as a wish.
#pragma once

#include <QWidget>

namespace trimora::disc {

// Shows window (raised, activation left to the caller), placed in the middle
// of the screen the first time, where the wizard stands over the main
// window; a window placed before, by the program or the operator, keeps its
// place.
void ShowInTheMiddle(QWidget* window);

}  // namespace trimora::disc
