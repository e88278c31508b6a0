// The pictures of picture buttons, drawn here rather than shipped as files.
#pragma once

#include <QIcon>
#include <string>

namespace trimora::platform::qt {

// The picture named name ("select-all": a ticked box, "clear-all": an empty
// one); a null icon for names it does not know, whose buttons then show
// their caption.
QIcon PictureIcon(const std::string& name);

}  // namespace trimora::platform::qt
