// The wizard's writing onto the disc: the viewer package and the excerpt.
#include "ui/cdwizard/frm_save_to_cd.h"

namespace trimora::ui {

std::int32_t frmSaveToCD::FilesSize(bool&) { return 0; }
bool frmSaveToCD::CopyFiles(bool&) { return false; }
bool frmSaveToCD::SendDataToClassCD(const std::string&, const std::string&, std::int32_t, std::int32_t) {
  return false;
}

}  // namespace trimora::ui
